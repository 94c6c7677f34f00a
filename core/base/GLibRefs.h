// Owners of GLib and GIO resources: each releases its object with the
// library's own release call when it goes out of scope.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tamrel {

struct TGObjectRelease {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct TGErrorRelease {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct TGVariantRelease {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
struct TGFreeRelease {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};

template <class T>
using TGObjectPtr = std::unique_ptr<T, TGObjectRelease>;
using TGErrorPtr = std::unique_ptr<GError, TGErrorRelease>;
using TGVariantPtr = std::unique_ptr<GVariant, TGVariantRelease>;
using TGCharPtr = std::unique_ptr<gchar, TGFreeRelease>;

}  // namespace tamrel
