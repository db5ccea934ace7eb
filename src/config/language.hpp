// The current interface language of the process and its resolution.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvanel::i18n {

// A copy of the current language code ("en" until set).
std::string current();
// Resolves requested against the system languages, stores and returns it.
std::string set_current(std::string_view requested);
std::string resolve(std::string_view requested, const std::vector<std::string>& system_languages);
// The key's text in the current language (no variables).
std::string t(std::string_view key);

// The user's preferred languages from LANGUAGE, else LC_ALL, LC_MESSAGES, LANG
// ("fr_CA.UTF-8" gives "fr-CA"; C and POSIX skipped), most preferred first.
std::vector<std::string> system_languages();

}  // namespace korvanel::i18n
