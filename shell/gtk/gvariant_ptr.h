// Owning handle for GVariant values, so every built or returned value is released on all paths.
#pragma once

#include <glib.h>

#include <memory>

namespace shell::gtk {

struct GVariantUnref {
  void operator()(GVariant* value) const {
    if (value) g_variant_unref(value);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Owns a value from a builder or g_variant_new* (floating) or a "transfer full" return value.
inline GVariantPtr own_variant(GVariant* value) {
  return GVariantPtr(value ? g_variant_take_ref(value) : nullptr);
}

}  // namespace shell::gtk
