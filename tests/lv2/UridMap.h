#pragma once

// A host's URID map and unmap for the LV2 tests: URIs numbered in the order they are first asked for.

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

struct UridMap
{
    std::vector<std::string> uris { "" }; // URID 0 is no URI
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->id (uri); } };
    LV2_URID_Unmap unmap { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*> (h)->uri (urid); } };

    LV2_URID id (const char* uri)
    {
        for (std::size_t i = 1; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i;
        uris.emplace_back (uri);
        return (LV2_URID) (uris.size() - 1);
    }

    const char* uri (LV2_URID urid) const { return urid < uris.size() ? uris[urid].c_str() : nullptr; }
};
