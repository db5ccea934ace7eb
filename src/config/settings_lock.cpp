/*
 * Hands out one function-local recursive mutex, already locked; destroying the returned guard
 * unlocks it.
 */
#include "config/settings_lock.hpp"

namespace korvanel::config {

std::unique_lock<std::recursive_mutex> settings_lock() {
  static std::recursive_mutex mu;
  return std::unique_lock<std::recursive_mutex>(mu);
}

}  // namespace korvanel::config
