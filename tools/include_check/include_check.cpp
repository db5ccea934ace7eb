#include "include_check.hpp"

#include <algorithm>
#include <functional>
#include <sstream>

namespace korvanel::include_check {

namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string folder_of(const std::string& path) { return path.substr(0, path.find('/')); }

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// A header and its source are one unit: "config/settings.hpp" and
// "config/settings.cpp" are both "config/settings".
std::string unit_of(const std::string& path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// The circles of a directed graph: each strongly connected part of more than
// one node, as one of its cycles ("a -> b -> a").
std::vector<std::string> circles(const std::map<std::string, std::set<std::string>>& graph) {
  std::map<std::string, int> index, low;
  std::set<std::string> on_stack;
  std::vector<std::string> stack;
  std::vector<std::vector<std::string>> parts;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack.insert(v);
    if (auto it = graph.find(v); it != graph.end()) {
      for (const auto& w : it->second) {
        if (!index.count(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.count(w)) {
          low[v] = std::min(low[v], index[w]);
        }
      }
    }
    if (low[v] == index[v]) {
      std::vector<std::string> part;
      std::string w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack.erase(w);
        part.push_back(w);
      } while (w != v);
      if (part.size() > 1) parts.push_back(part);
    }
  };
  for (const auto& [v, _] : graph)
    if (!index.count(v)) visit(v);

  std::vector<std::string> out;
  for (const auto& part : parts) {
    // Walk from the part's first node along edges that stay in the part
    // until a node repeats: that stretch is a cycle.
    const std::set<std::string> members(part.begin(), part.end());
    std::vector<std::string> path{*members.begin()};
    std::map<std::string, std::size_t> seen{{path.front(), 0}};
    for (;;) {
      const auto& edges = graph.at(path.back());
      const auto next_node = std::find_if(edges.begin(), edges.end(), [&](const std::string& w) {
        return members.count(w) && w != path.back();
      });
      if (auto it = seen.find(*next_node); it != seen.end()) {
        std::string text;
        for (std::size_t i = it->second; i < path.size(); ++i) text += path[i] + " -> ";
        out.push_back(text + *next_node);
        break;
      }
      seen[*next_node] = path.size();
      path.push_back(*next_node);
    }
  }
  return out;
}

}  // namespace

Modules parse_modules(const std::string& text) {
  Modules out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto colon = line.find(':');
    const std::string name = trim(line.substr(0, colon));
    auto& uses = out[name];
    if (colon == std::string::npos) continue;
    std::istringstream rest(line.substr(colon + 1));
    std::string use;
    while (rest >> use) uses.insert(use);
  }
  return out;
}

std::vector<std::string> quoted_includes(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) continue;
    const auto open = line.find('"', i + 7);
    if (open == std::string::npos) continue;
    const auto close = line.find('"', open + 1);
    if (close == std::string::npos) continue;
    out.push_back(line.substr(open + 1, close - open - 1));
  }
  return out;
}

std::vector<std::string> check(const Modules& modules, const std::set<std::string>& folders,
                               const std::vector<SourceFile>& files) {
  std::vector<std::string> problems;
  for (const auto& folder : folders)
    if (!modules.count(folder))
      problems.push_back("src/" + folder + " is no declared module: declare it and the modules it uses");
  for (const auto& [name, uses] : modules)
    for (const auto& use : uses) {
      if (!modules.count(use)) problems.push_back("module " + name + " uses " + use + ", which is no module");
      if (use == name) problems.push_back("module " + name + " declares that it uses itself");
    }
  for (const auto& c : circles(modules)) problems.push_back("the declared modules form a loop: " + c);

  std::set<std::string> known;
  for (const auto& f : files) known.insert(f.path);
  std::map<std::string, std::map<std::string, std::set<std::string>>> units;  // module -> unit graph
  for (const auto& f : files) {
    const std::string from = folder_of(f.path);
    const auto declared = modules.find(from);
    auto& graph = units[from];
    graph[unit_of(f.path)];
    for (const auto& inc : f.includes) {
      // A path next to the including file comes first, as for the compiler.
      const std::string dir = directory_of(f.path);
      const std::string beside = dir.empty() ? inc : dir + "/" + inc;
      const std::string target = known.count(beside) ? beside : inc;
      const std::string to = folder_of(target);
      if (!known.count(target) && !modules.count(to)) {
        problems.push_back(f.path + " includes \"" + inc + "\", which is no file of a module");
        continue;
      }
      if (to == from) {
        if (unit_of(target) != unit_of(f.path)) graph[unit_of(f.path)].insert(unit_of(target));
      } else if (declared != modules.end() && !declared->second.count(to)) {
        problems.push_back(f.path + " includes \"" + inc + "\", but module " + from + " does not use " + to);
      }
    }
  }
  for (const auto& [module, graph] : units)
    for (const auto& c : circles(graph)) problems.push_back("files of " + module + " include each other: " + c);
  return problems;
}

}  // namespace korvanel::include_check
