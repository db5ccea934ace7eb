// Owners for GLib handles, so each function has one exit path for clean-up.
// Header-only, for code that links GLib itself (the keyring, the GTK layer).
#pragma once

#include <glib-object.h>

#include <memory>

namespace korvanel::glib {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
// A reference to a GObject of type T, dropped with g_object_unref.
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using OwnedChars = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using OwnedError = std::unique_ptr<GError, GErrorFree>;

// Collects a GError from a call: `ErrorSlot e; f(..., e.out()); if (e) use(e.message());`.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  const char* message() const { return raw_ ? raw_->message : ""; }
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

}  // namespace korvanel::glib
