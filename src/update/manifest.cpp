/*
 * Reads the update manifest and judges a downloaded package against it. parse_manifest stops at
 * the first invalid part and hands the entry of the asked platform to read_package. The size,
 * signature and file name kept there are what check_package later holds the fetched bytes to. The
 * file name is built from the platform, not read from the manifest, so a signature that names a
 * file ties the package to one platform.
 */
#include "update/manifest.hpp"

#include "base/json_read.hpp"
#include "base/net.hpp"

namespace korvanel::update {

std::string_view this_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

// "linux-x86_64" gives "korvanel-linux-x86_64". Signatures may name this file, so changing the
// form makes check_package refuse packages signed under the old one.
std::string package_file_name(std::string_view platform) { return "korvanel-" + std::string(platform); }

namespace {

using nlohmann::json;

// Adds the common opening of the manifest errors. Errors from the helpers below already carry it,
// so parse_manifest passes them on with err.
Err<std::string> invalid(const std::string& why) { return err("the update manifest is not valid: " + why); }

// An optional text member: absent or null gives none.
Result<std::optional<std::string>> optional_text(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid(std::string("\"") + name + "\" is not a text");
  return std::optional<std::string>(it->get<std::string>());
}

Result<Package> read_package(const json& entry, std::string_view platform) {
  const std::string where = "the entry of \"" + std::string(platform) + "\"";
  if (!entry.is_object()) return invalid(where + " is not an object");
  Package p;
  p.file_name = package_file_name(platform);
  const auto url = entry.find("url");
  // The type is tested before get, which throws on a value of another type; the size and the
  // signature below follow the same order.
  if (url == entry.end() || !url->is_string() || !net::is_https_url(url->get<std::string>()))
    return invalid(where + " has no https \"url\"");
  p.url = url->get<std::string>();
  const auto size = entry.find("size");
  // is_number_unsigned leaves out negatives and fractions. The size later serves as the download
  // limit and the length of the mapping, so 0 is refused as well.
  if (size == entry.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 ||
      size->get<std::uint64_t>() > kMaxPackageBytes)
    return invalid(where + " has no \"size\" from 1 byte to 512 MiB");
  p.size = size->get<std::uint64_t>();
  const auto signature = entry.find("signature");
  if (signature == entry.end() || !signature->is_string()) return invalid(where + " has no \"signature\"");
  auto parsed = minisign::parse_signature(signature->get<std::string>());
  if (!parsed) return invalid(parsed.error());
  p.signature = std::move(parsed).value();
  return p;
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view body, std::string_view platform) {
  Manifest m;
  auto read = jsonread::parse(body, jsonread::keep_every_later);
  if (!read) return invalid("not JSON: " + read.error().text);
  // Moved into place before the lookups, because the iterators below point into m.raw.
  m.raw = std::move(read).value();
  if (!m.raw.is_object()) return invalid("not a JSON object");
  const auto version = m.raw.find("version");
  const auto parsed = version != m.raw.end() && version->is_string()
                          ? parse_version(version->get<std::string>())
                          : std::nullopt;
  if (!parsed) return invalid("\"version\" is not a semantic version");
  m.version = version->get<std::string>();
  m.parsed_version = *parsed;
  auto date = optional_text(m.raw, "date");
  if (!date) return err(date.error());
  m.date = *date;
  auto notes = optional_text(m.raw, "notes");
  if (!notes) return err(notes.error());
  m.notes = *notes;
  const auto platforms = m.raw.find("platforms");
  if (platforms == m.raw.end() || !platforms->is_object()) return invalid("\"platforms\" is not an object");
  // A platform without an entry is no error: the version, date and notes still come back, and
  // m.package is left as it was constructed. Entries of other platforms are not checked.
  if (const auto entry = platforms->find(std::string(platform)); entry != platforms->end()) {
    auto package = read_package(*entry, platform);
    if (!package) return err(package.error());
    m.package = std::move(package).value();
  }
  return m;
}

Status check_package(const minisign::PublicKey& key, const Package& package, std::string_view version,
                     std::string_view bytes) {
  if (bytes.size() != package.size)
    return err("the package holds " + std::to_string(bytes.size()) + " bytes, not the " +
               std::to_string(package.size) + " bytes announced");
  // The trusted comment is read only after verify has accepted the signature, so the version and
  // file name below are not taken from a refused one.
  if (auto ok = minisign::verify(key, package.signature, bytes); !ok) return ok;
  const auto signed_version = minisign::trusted_field(package.signature.trusted_comment, "version");
  if (!signed_version) return err("the package's signature names no version");
  // A good signature is not enough: a package signed as "1.2.0" but offered as "1.3.0" is refused.
  // The texts must match exactly.
  if (*signed_version != version)
    return err("the package's signature names version " + *signed_version + ", not the offered " +
               std::string(version));
  // Signatures made before the file was named are judged by the version alone.
  const std::string& comment = package.signature.trusted_comment;
  // trusted_field gives none both for a missing name and for a repeated one, so presence is asked
  // first: a missing "file" passes, a repeated one is refused.
  if (minisign::has_trusted_field(comment, "file")) {
    const auto signed_file = minisign::trusted_field(comment, "file");
    if (!signed_file) return err("the package's signature names more than one file");
    if (*signed_file != package.file_name)
      return err("the package's signature names the file " + *signed_file + ", not " + package.file_name);
  }
  return {};
}

}  // namespace korvanel::update
