// Resources compiled into a library: registration scripts and other files embedded by
// vosk_add_resources (cmake/resources.cmake), found again by type and numeric id.
//
// Each library's generated table registers itself when the library is loaded (and withdraws when
// it is unloaded), keyed by the library it lives in, so a lookup names the library by any address
// inside it, as a module handle would.
#pragma once

#include <cstddef>
#include <string_view>

namespace vosk::atl {

struct ResourceEntry {
    const char* type;  // "REGISTRY", "TYPELIB", ...
    unsigned id;
    const unsigned char* data;
    std::size_t size;
};

// Called by generated code: the table of the library that holds anchor.
void RegisterResourceTable(const void* anchor, const ResourceEntry* entries, std::size_t count);
void UnregisterResourceTable(const void* anchor, const ResourceEntry* entries);

// The bytes of resource (type, id) of the library holding inModule; false when it has none. The
// type is compared without regard to case.
bool FindResource(const void* inModule, std::string_view type, unsigned id, std::string_view* data);

// Registers a table from a static object's constructor and withdraws it in its destructor.
class ResourceTableRegistration {
public:
    ResourceTableRegistration(const ResourceEntry* entries, std::size_t count) : entries_(entries) {
        RegisterResourceTable(entries, entries, count);
    }
    ~ResourceTableRegistration() { UnregisterResourceTable(entries_, entries_); }
    ResourceTableRegistration(const ResourceTableRegistration&) = delete;
    ResourceTableRegistration& operator=(const ResourceTableRegistration&) = delete;

private:
    const ResourceEntry* entries_;
};

}  // namespace vosk::atl
