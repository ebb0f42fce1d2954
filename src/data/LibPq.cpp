/*
 * Opens libpq on the first call of Pq() and fills a table of its function pointers, one per name
 * in KV_LIBPQ_FUNCTIONS, so every caller reaches libpq only through Pq().
 */
#include "data/LibPq.h"

#include <dlfcn.h>

#include <string>

#include "data/AdsError.h"

namespace kv {

namespace {

constexpr const char* kLibPq = "libpq.so.5";

LibPq Load() {
    void* library = ::dlopen(kLibPq, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw EADSDatabaseError(ads::kIoError, std::string("Cannot load the PostgreSQL client ") + ::dlerror());
    LibPq pq;
    // The library stays loaded for the life of the process: sessions end at exit.
#define KV_LIBPQ_RESOLVE(name)                                                                             \
    pq.name = reinterpret_cast<decltype(pq.name)>(::dlsym(library, #name));                                \
    if (!pq.name) throw EADSDatabaseError(ads::kIoError, std::string("Cannot load the PostgreSQL client: ") + \
                                                             kLibPq + " lacks " #name);
    // Any single missing symbol fails the whole load.
    KV_LIBPQ_FUNCTIONS(KV_LIBPQ_RESOLVE)
#undef KV_LIBPQ_RESOLVE
    return pq;
}

}  // namespace

const LibPq& Pq() {
    // Initialised once, even when threads race here; if Load throws, the next call tries again.
    static const LibPq pq = Load();
    return pq;
}

}  // namespace kv
