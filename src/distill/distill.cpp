#include "distill/distill.hpp"

#include "config/msg.hpp"

namespace korvanel::distill {

Body distill(config::Provider, const std::string&, const std::string&, const transcript::Transcript&,
             const NotePlan&) {
  return err(failure::Failure::permanent_of(i18n::msg("err.distill.no_text").var("provider", "").text()));
}

}  // namespace korvanel::distill
