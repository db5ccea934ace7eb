// The decision to ask for a review: the rating log read against the queue's
// history.
#pragma once

#include <cstdint>

#include "config/paths.hpp"
#include "queue/queue.hpp"

namespace korvanel::rating {

// The command rating_moment: true when the review prompt was asked now (and
// the ask recorded in the rating log of `paths`).
bool rating_moment(const config::Paths& paths, const queue::Queue& queue, int64_t now_s);
bool rating_moment(const config::Paths& paths, const queue::Queue& queue);

}  // namespace korvanel::rating
