// korvanel-update-sign: the publisher's tool for signed updates (never
// installed). See README.md beside this file.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "sign.hpp"
#include "update/manifest.hpp"
#include "update/version.hpp"

namespace fs = std::filesystem;
using namespace korvanel;
using namespace korvanel::update;

namespace {

const char* kUsage =
    "usage:\n"
    "  korvanel-update-sign keygen --public-key FILE --secret-key FILE [--unencrypted]\n"
    "                              [--password-file FILE] [--force]\n"
    "  korvanel-update-sign sign --secret-key FILE --version VERSION [--platform NAME]\n"
    "                            [--password-file FILE] PACKAGE\n"
    "  korvanel-update-sign manifest --version VERSION --url URL --public-key FILE\n"
    "                                [--notes-file FILE] [--date DATE] [--platform NAME]\n"
    "                                [--output FILE] PACKAGE\n"
    "  korvanel-update-sign embed PUBLIC_KEY_FILE\n";

// The command line, taken apart once by parse_args; each command then looks up what it needs.
struct Args {
  std::string command;
  std::map<std::string, std::string> options;  // "--name" -> value ("" for flags)
  std::vector<std::string> positional;

  // Tells an option that was not given (nullopt) from one given an empty value.
  std::optional<std::string> get(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
  bool flag(const std::string& name) const { return options.count(name) > 0; }
};

// Never returns, so callers use a result right after checking it. std::exit does not run the
// destructors of the callers' locals, so anything that must be undone, such as the terminal's
// echo, has to be undone before this is called.
[[noreturn]] void fail(const std::string& message) {
  std::cerr << "korvanel-update-sign: " << message << "\n";
  std::exit(1);
}

// Splits "sign --version 0.6.0 p.bin" into the command sign, the option --version with the value
// 0.6.0 and the positional p.bin. Options and positionals may be mixed in any order after the
// command.
Args parse_args(int argc, char** argv) {
  static const std::vector<std::string> flags = {"--unencrypted", "--force"};
  if (argc < 2) fail(std::string("no command given\n") + kUsage);
  Args a;
  a.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.starts_with("--")) {
      a.positional.push_back(arg);
    } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
      a.options[arg] = "";
    } else if (i + 1 < argc) {
      // Takes the next argument as the value, even one that begins with "--", and steps past it.
      // An option given twice keeps its last value.
      a.options[arg] = argv[++i];
    } else {
      fail("option " + arg + " needs a value");
    }
  }
  return a;
}

// An empty value counts as missing, so callers get at least one character.
std::string required(const Args& a, const std::string& name) {
  auto v = a.get(name);
  if (!v || v->empty()) fail("missing " + name + "\n" + kUsage);
  return *v;
}

// Puts the path in front of the reason when reading fails. Callers pass 4096 for keys, signatures
// and the password file, and larger limits for packages and notes.
std::string read_or_fail(const fs::path& path, std::size_t max = SIZE_MAX) {
  auto data = files::read_file(path, max);
  if (!data) fail(path.string() + ": " + data.error().text);
  return std::move(data).value();
}

// Without force, an existing file ends the program before anything is written.
void write_or_fail(const fs::path& path, const std::string& data, bool force) {
  if (!force && fs::exists(path)) fail(path.string() + " exists already (--force replaces it)");
  if (auto ok = files::write_atomic(path, data); !ok) fail(path.string() + ": " + ok.error());
}

// The password: the first line of --password-file, else typed at the
// terminal without echo, else the first line of standard input.
std::string read_password(const Args& a, const char* prompt) {
  std::string line;
  if (auto file = a.get("--password-file")) {
    line = read_or_fail(*file, 4096);
    // Without a newline, find gives npos and substr keeps the whole text.
    line = line.substr(0, line.find('\n'));
  } else if (::isatty(STDIN_FILENO)) {
    // The prompt goes to standard error, which leaves standard output to the results.
    std::cerr << prompt << std::flush;
    termios old {};
    ::tcgetattr(STDIN_FILENO, &old);
    // Changes a copy, so that old can put the terminal back as it was. Only the echo is turned
    // off; line editing still works while typing.
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::getline(std::cin, line);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The Enter key was not echoed either, so the cursor still stands behind the prompt.
    std::cerr << "\n";
  } else {
    std::getline(std::cin, line);
  }
  // A line from a file with CRLF ends still carries its \r, which would otherwise become part of
  // the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void check_version(const std::string& version) {
  if (!parse_version(version)) fail("--version " + version + " is not a semantic version (such as 0.6.0)");
}

int keygen(const Args& a) {
  const fs::path pub = required(a, "--public-key");
  const fs::path sec = required(a, "--secret-key");
  const bool force = a.flag("--force");
  // Asked before the password, so nobody types one in vain. One existing file is enough to stop,
  // which keeps an old key from being paired with half of a new one.
  if (!force && (fs::exists(pub) || fs::exists(sec))) fail("a key file exists already (--force replaces it)");
  std::string password;
  if (!a.flag("--unencrypted")) {
    password = read_password(a, "Password for the new secret key: ");
    if (password.empty()) fail("an empty password; use --unencrypted for a key without one");
    // Only a typed password is asked for twice. With piped input a second read would take the next
    // line, and a file would just be read again.
    if (!a.get("--password-file") && ::isatty(STDIN_FILENO) &&
        read_password(a, "The same password again: ") != password)
      fail("the passwords differ");
  }
  const auto pair = signing::generate_key_pair();
  // The secret key is written first: if that fails, the program ends and no new public key goes
  // out without its secret half.
  write_or_fail(sec, signing::secret_key_file(pair.secret_key, password, signing::sensitive_limits()), force);
  write_or_fail(pub, signing::public_key_file(pair.public_key), force);
  std::cout << "key id " << minisign::key_id_text(pair.public_key.key_id) << "\n"
            << "Build with -DKORVANEL_UPDATE_PUBKEY=" << signing::embedded_public_key(pair.public_key) << "\n";
  return 0;
}

int sign(const Args& a) {
  if (a.positional.size() != 1) fail(std::string("sign takes one package\n") + kUsage);
  const fs::path package = a.positional[0];
  const std::string version = required(a, "--version");
  check_version(version);
  // The signature names the file, and the program installs only its own
  // platform's: a package signed under another name would be refused.
  const std::string platform = a.get("--platform").value_or(std::string(this_platform()));
  if (package.filename() != package_file_name(platform))
    fail(package.string() + " is not named " + package_file_name(platform) + ", the name of a package for " +
         platform + " (copy it to that name, or give --platform)");
  const std::string key_text = read_or_fail(required(a, "--secret-key"), 4096);
  // Text that is no secret key also counts as not encrypted, so no password is asked for and
  // read_secret_key reports the error.
  const std::string password =
      signing::secret_key_encrypted(key_text) ? read_password(a, "Password of the secret key: ") : "";
  auto key = signing::read_secret_key(key_text, password);
  if (!key) fail(key.error());
  const std::string bytes = read_or_fail(package, kMaxPackageBytes);
  const auto comment = signing::trusted_comment(package.filename().string(), version, std::time(nullptr));
  const fs::path out = package.string() + ".minisig";
  // An older signature is replaced without --force. It lies beside the package under the name that
  // manifest looks for.
  write_or_fail(out, signing::sign(*key, bytes, comment), true);
  std::cout << "wrote " << out.string() << "\n";
  return 0;
}

// Run after sign, since it reads the .minisig beside the package. The finished text is parsed and
// checked against the package and the public key before any of it is written or printed.
int manifest(const Args& a) {
  if (a.positional.size() != 1) fail(std::string("manifest takes one package\n") + kUsage);
  const fs::path package = a.positional[0];
  signing::ManifestInput in;
  in.version = required(a, "--version");
  check_version(in.version);
  in.url = required(a, "--url");
  in.platform = a.get("--platform").value_or(std::string(this_platform()));
  in.date = a.get("--date").value_or(signing::rfc3339_utc(std::time(nullptr)));
  // Half the manifest's limit leaves room for the signature, the other fields and the escapes that
  // JSON adds to the notes.
  if (auto notes = a.get("--notes-file")) in.notes = read_or_fail(*notes, kMaxManifestBytes / 2);
  const std::string bytes = read_or_fail(package, kMaxPackageBytes);
  in.size = bytes.size();
  in.signature = read_or_fail(package.string() + ".minisig", 4096);
  auto key = minisign::parse_public_key(read_or_fail(required(a, "--public-key"), 4096));
  if (!key) fail(key.error());

  // Refuse to publish what the program would refuse to install.
  auto text = signing::manifest_text(in);
  if (!text) fail(text.error());
  // manifest_text has just parsed this same text for the same platform, so read holds a value.
  auto read = parse_manifest(*text, in.platform);
  if (auto ok = check_package(*key, *read->package, in.version, bytes); !ok) fail(ok.error());
  if (auto out = a.get("--output")) {
    write_or_fail(*out, *text, true);
    std::cout << "wrote " << *out << "\n";
  } else {
    // Prints the manifest and nothing else, so the output can be redirected into a file.
    std::cout << *text;
  }
  return 0;
}

// Prints the value that keygen shows for the build option, from the public-key file alone.
int embed(const Args& a) {
  if (a.positional.size() != 1) fail(std::string("embed takes one public-key file\n") + kUsage);
  auto key = minisign::parse_public_key(read_or_fail(a.positional[0], 4096));
  if (!key) fail(key.error());
  std::cout << signing::embedded_public_key(*key) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = parse_args(argc, argv);
  if (a.command == "keygen") return keygen(a);
  if (a.command == "sign") return sign(a);
  if (a.command == "manifest") return manifest(a);
  if (a.command == "embed") return embed(a);
  // fail does not return, so no return value is needed after it.
  fail("unknown command " + a.command + "\n" + kUsage);
}
