// The JSON value a call resolved with, for tests that compare values. An
// answer given as text (the queue snapshot) holds no tree: reading one here
// throws, and such a test compares app::answer_text instead.
#pragma once

#include <variant>

#include "app/dispatch.hpp"

namespace korvanel::app {

inline const Json& value_of(const Answer& a) { return std::get<Json>(a.value()); }

}  // namespace korvanel::app
