/*
 * Checks the includes of a source tree and its user trees against the declared module uses, and
 * returns each broken rule as a line of text. parse_modules and includes turn raw text into the
 * data that check takes, so nothing here reads from disk. check first tests the declarations
 * themselves, then resolves the includes to a Target and compares its folder with what is allowed.
 * On the way it gathers a graph of units per folder, which it searches for circles once all files
 * are noted.
 */
#include "include_check.hpp"

#include <algorithm>
#include <functional>
#include <optional>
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

// "a/./b/../c.hpp" is "a/c.hpp"; a path that climbs above its start keeps its
// leading "..", so it names no file of the tree.
std::string normal(const std::string& path) {
  std::vector<std::string> parts;
  std::istringstream in(path);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    // Only a real folder name is taken back: "a/../../c" becomes "../c", since the second ".."
    // finds nothing left to undo and is kept.
    if (part == ".." && !parts.empty() && parts.back() != "..") parts.pop_back();
    else parts.push_back(part);
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::string written(const Include& inc) { return inc.angled ? "<" + inc.path + ">" : "\"" + inc.path + "\""; }

bool is_user(const std::string& name) { return name.find('/') != std::string::npos; }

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
  // Tarjan's algorithm: index numbers the nodes in order of first visit, and low is the smallest
  // index found reachable from a node among those still on the stack.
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
          // A node already popped belongs to a finished part, and an edge to it cannot close a
          // circle, so only nodes on the stack may lower low[v].
          low[v] = std::min(low[v], index[w]);
        }
      }
    }
    // v is the first visited node of its part, and the part is everything on the stack from v
    // upwards. For a -> b -> a, b's low falls to 0 while its index is 1, so b waits; a has 0 for
    // both, and the two are popped together.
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
      // The search cannot fail: in a strongly connected part of two or more nodes, each node has
      // an edge to another member. An edge from a node to itself is passed over, as it would end
      // the walk at once.
      const auto next_node = std::find_if(edges.begin(), edges.end(), [&](const std::string& w) {
        return members.count(w) && w != path.back();
      });
      // With edges a -> b, b -> c, c -> b, c -> d and d -> a, the walk goes a, b, c and meets b
      // again, seen at position 1. The text is then "b -> c -> b", without the a that led there.
      if (auto it = seen.find(*next_node); it != seen.end()) {
        std::string text;
        for (std::size_t i = it->second; i < path.size(); ++i) text += path[i] + " -> ";
        out.push_back(text + *next_node);
        break;
      }
      // Stored before the push, while path.size() is still the position the node will get.
      seen[*next_node] = path.size();
      path.push_back(*next_node);
    }
  }
  return out;
}


// Where an include lands: a file of one of the trees, a header of a module
// that no tree holds (a generated one), or outside the project (no tree).
struct Target {
  std::string tree;
  std::string path;    // below that tree ("queue/queue.hpp")
  std::string folder;  // its top-level folder: the module, or the user folder
  bool outside() const { return tree.empty(); }
};

class Resolver {
 public:
  Resolver(const Modules& modules, const Tree& src, const std::vector<Tree>& users)
      : modules_(modules), src_(src.name) {
    add(src);
    for (const auto& t : users) add(t);
  }

  // Searched as the compiler does: beside the including file for the quoted
  // form, then the including tree's root, the other trees' roots, and the
  // modules' headers. Files of the source root see only the source root.
  Target resolve(const std::string& tree, const std::string& from, const Include& inc) const {
    // For a file at the root of its tree directory_of gives "", and normal drops the leading slash
    // that this leaves.
    if (!inc.angled)
      if (auto t = find(tree, normal(directory_of(from) + "/" + inc.path))) return *t;
    const std::string path = normal(inc.path);
    if (auto t = find(tree, path)) return *t;
    // files_ is sorted by tree name, so when two other trees hold the same path, the first by name
    // wins, whatever the order of the users.
    if (tree != src_)
      for (const auto& [name, _] : files_)
        if (name != src_)
          if (auto t = find(name, path)) return *t;
    if (auto t = find(src_, path)) return *t;
    // No tree holds the file, but its first folder is a module name, so it counts as that module's
    // header and the use rules still apply to it.
    if (path.find('/') != std::string::npos && modules_.count(folder_of(path))) return {src_, path, folder_of(path)};
    return {};
  }

 private:
  void add(const Tree& t) {
    auto& set = files_[t.name];
    for (const auto& f : t.files) set.insert(f.path);
  }
  std::optional<Target> find(const std::string& tree, const std::string& path) const {
    const auto it = files_.find(tree);
    if (it == files_.end() || !it->second.count(path)) return std::nullopt;
    return Target{tree, path, folder_of(path)};
  }

  const Modules& modules_;
  std::string src_;
  std::map<std::string, std::set<std::string>> files_;  // tree -> its file paths
};

// The modules a user folder may include: each module it declares, and what
// those declare.
std::set<std::string> reachable(const Modules& modules, const std::set<std::string>& uses) {
  std::set<std::string> out;
  for (const auto& use : uses) {
    const auto it = modules.find(use);
    if (is_user(use) || it == modules.end()) continue;
    out.insert(use);
    // One step only: if queue declares config and config declares base, a folder that uses queue
    // gets queue and config, but not base.
    out.insert(it->second.begin(), it->second.end());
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
    // The entry is made before any uses are read, so a module without them, written "base:" or
    // just "base", still counts as declared. A name given on two lines gets the uses of both.
    auto& uses = out[name];
    if (colon == std::string::npos) continue;
    std::istringstream rest(line.substr(colon + 1));
    std::string use;
    while (rest >> use) uses.insert(use);
  }
  return out;
}

std::vector<Include> includes(const std::string& text) {
  std::vector<Include> out;
  std::istringstream in(text);
  std::string line;
  // Lines are read without preprocessing: an include in a conditional branch counts whether or not
  // the compiler would take it, while one behind "//" does not, as its first visible character is
  // no "#".
  while (std::getline(in, line)) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) continue;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) continue;
    const auto close = line.find(line[i] == '"' ? '"' : '>', i + 1);
    if (close == std::string::npos) continue;
    // For #include "a/b.hpp" the opening quote is at 9 and the closing one at 17, so 7 characters
    // from position 10 are taken: a/b.hpp.
    out.push_back({line.substr(i + 1, close - i - 1), line[i] == '<'});
  }
  return out;
}

std::vector<std::string> check(const Modules& modules, const Tree& src, const std::vector<Tree>& users) {
  std::vector<std::string> problems;
  std::set<std::string> user_folders;
  for (const auto& t : users)
    for (const auto& f : t.folders) user_folders.insert(t.name + "/" + f);

  Modules declared_modules;
  for (const auto& [name, uses] : modules)
    if (!is_user(name)) declared_modules[name] = uses;
  for (const auto& folder : src.folders)
    if (!declared_modules.count(folder))
      problems.push_back(src.name + "/" + folder + " is no declared module: declare it and the modules it uses");
  for (const auto& [name, uses] : modules)
    for (const auto& use : uses) {
      // A user folder that uses an existing user folder matches none of these three branches and
      // passes.
      if (is_user(name) && is_user(use) && !user_folders.count(use))
        problems.push_back(name + " uses " + use + ", which is no folder of the tests or tools");
      else if (!is_user(use) && !declared_modules.count(use))
        problems.push_back((is_user(name) ? "" : "module ") + name + " uses " + use + ", which is no module");
      else if (!is_user(name) && is_user(use))
        problems.push_back("module " + name + " uses " + use + ", which is no module");
      if (use == name) problems.push_back("module " + name + " declares that it uses itself");
    }
  for (const auto& c : circles(declared_modules)) problems.push_back("the declared modules form a loop: " + c);

  const Resolver resolver(modules, src, users);
  // tree/folder -> the graph of its units
  std::map<std::string, std::map<std::string, std::set<std::string>>> units;
  // An empty "to" only registers the file's unit. Two files of one unit make no edge, so
  // settings.cpp including settings.hpp is not taken for a circle.
  auto note_unit = [&](const std::string& owner, const std::string& from, const std::string& to) {
    auto& graph = units[owner];
    graph[unit_of(from)];
    if (!to.empty() && unit_of(to) != unit_of(from)) graph[unit_of(from)].insert(unit_of(to));
  };

  for (const auto& f : src.files) {
    const std::string from = folder_of(f.path);
    const auto declared = declared_modules.find(from);
    note_unit(from, f.path, "");
    for (const auto& inc : f.includes) {
      const Target to = resolver.resolve(src.name, f.path, inc);
      if (to.outside()) {
        // An angled include that resolves to nothing in the project is taken for a system or
        // library header; a quoted one has to be found.
        if (!inc.angled) problems.push_back(f.path + " includes " + written(inc) + ", which is no file of a module");
        continue;
      }
      if (to.folder == from) {
        // A file of an undeclared module gets no message for its includes here; the check of
        // src.folders above is what reports such a folder.
        note_unit(from, f.path, to.path);
      } else if (declared != declared_modules.end() && !declared->second.count(to.folder)) {
        problems.push_back(f.path + " includes " + written(inc) + ", but module " + from + " does not use " +
                           to.folder);
      }
    }
  }

  for (const auto& tree : users)
    for (const auto& f : tree.files) {
      const std::string user = tree.name + "/" + folder_of(f.path);
      const std::string shown = tree.name + "/" + f.path;
      const auto declared = modules.find(user);
      const std::set<std::string> uses = declared == modules.end() ? std::set<std::string>{} : declared->second;
      const std::set<std::string> may = reachable(modules, uses);
      note_unit(user, f.path, "");
      for (const auto& inc : f.includes) {
        const Target to = resolver.resolve(tree.name, f.path, inc);
        // Unlike in the source tree, an include that resolves to nothing passes here in the quoted
        // form too.
        if (to.outside()) continue;
        const bool own_tree = to.tree == tree.name;
        const bool is_module = to.tree == src.name;
        if (own_tree && to.folder == folder_of(f.path)) {
          note_unit(user, f.path, to.path);
          continue;
        }
        // The name as a declaration would write it: "queue" for a module, "tests/queue" for a user
        // folder. If tests/queue uses queue, and queue declares config, its files may include
        // module config and also the helpers in tests/config; a folder of tools gets at
        // tests/config only by declaring it.
        const std::string what = is_module ? to.folder : to.tree + "/" + to.folder;
        // A user folder may use the helpers of the tests of a module it may include.
        if (uses.count(what) || (is_module && may.count(to.folder)) || (own_tree && may.count(to.folder))) continue;
        if (declared == modules.end())
          problems.push_back(shown + " includes " + written(inc) + ", but " + user + " declares no uses");
        else
          problems.push_back(shown + " includes " + written(inc) + ", but " + user + " does not use " + what);
      }
    }

  // Owners and units are kept in sorted containers, so these lines come out in the same order
  // whatever order the files were given in.
  for (const auto& [owner, graph] : units)
    for (const auto& c : circles(graph)) problems.push_back("files of " + owner + " include each other: " + c);
  return problems;
}

}  // namespace korvanel::include_check
