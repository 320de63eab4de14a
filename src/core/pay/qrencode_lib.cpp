/*
 * Finds two libqrencode functions at run time. The first get() tries the names in order and keeps
 * the outcome, even a failure, until the process ends.
 */
#include "core/pay/qrencode_lib.h"

#include <dlfcn.h>

namespace velk {
namespace {

constexpr const char* kSonames[] = {"libqrencode.so.4", "libqrencode.so"};

bool load(const char* soname, QrEncodeLib& out) {
  void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!h) return false;
  out.encode_string = reinterpret_cast<decltype(out.encode_string)>(dlsym(h, "QRcode_encodeString"));
  out.free_code = reinterpret_cast<decltype(out.free_code)>(dlsym(h, "QRcode_free"));
  // Both functions or neither: the reset stops a half-filled table from reaching the next name
  // tried.
  if (!out.encode_string || !out.free_code) {
    dlclose(h);
    out = {};
    return false;
  }
  return true;  // kept loaded for the life of the process
}

}  // namespace

const QrEncodeLib* QrEncodeLib::get() {
  static const QrEncodeLib* lib = [] {
    static QrEncodeLib l;
    for (auto name : kSonames)
      if (load(name, l)) return &l;
    return static_cast<QrEncodeLib*>(nullptr);
  }();
  return lib;
}

bool QrEncodeLib::can_load(const char* soname) {
  QrEncodeLib l;
  return load(soname, l);
}

}  // namespace velk
