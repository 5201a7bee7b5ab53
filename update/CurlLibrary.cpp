/*
 * Defines libcurl's C functions under their own names and forwards them to a libcurl opened at run
 * time, so the program starts even where none is installed. The first call to any of them, or to
 * available(), fills one shared table of function pointers. Each forwarder checks that the table
 * was loaded and otherwise returns a failure value of the kind its callers already handle.
 */
#include "update/CurlLibrary.h"

#include <juce_core/juce_core.h>

// The definitions below replace curl.h's type-checking macros of the same names.
#define CURL_DISABLE_TYPECHECK
#include <cstdarg>
#include <curl/curl.h>

namespace
{
// The libcurl functions JUCE's web streams use, looked up in the first library that opens.
struct Functions
{
    // Must stay open for as long as the pointers below are used, so it lives in the same object.
    juce::DynamicLibrary library;
    // True only when every function was found, so one test covers the whole table.
    bool loaded = false;

    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt) (CURL*, CURLoption, ...) = nullptr;
    void (*easyCleanup) (CURL*) = nullptr;
    CURLcode (*easyGetinfo) (CURL*, CURLINFO, ...) = nullptr;
    CURLMcode (*multiAddHandle) (CURLM*, CURL*) = nullptr;
    CURLMcode (*multiCleanup) (CURLM*) = nullptr;
    CURLMcode (*multiFdset) (CURLM*, fd_set*, fd_set*, fd_set*, int*) = nullptr;
    CURLMsg* (*multiInfoRead) (CURLM*, int*) = nullptr;
    CURLM* (*multiInit)() = nullptr;
    CURLMcode (*multiPerform) (CURLM*, int*) = nullptr;
    CURLMcode (*multiRemoveHandle) (CURLM*, CURL*) = nullptr;
    CURLMcode (*multiTimeout) (CURLM*, long*) = nullptr;
    curl_slist* (*slistAppend) (curl_slist*, const char*) = nullptr;
    void (*slistFreeAll) (curl_slist*) = nullptr;
    curl_version_info_data* (*versionInfo) (CURLversion) = nullptr;

    // Tries the names in order and keeps the first library that has all the functions. The chain
    // of lookups stops at the first one not found.
    Functions()
    {
        for (const auto* name : { "libcurl.so.4", "libcurl-gnutls.so.4" })
        {
            if (! library.open (name))
                continue;

            loaded = find (easyInit, "curl_easy_init") && find (easySetopt, "curl_easy_setopt")
                     && find (easyCleanup, "curl_easy_cleanup") && find (easyGetinfo, "curl_easy_getinfo")
                     && find (multiAddHandle, "curl_multi_add_handle") && find (multiCleanup, "curl_multi_cleanup")
                     && find (multiFdset, "curl_multi_fdset") && find (multiInfoRead, "curl_multi_info_read")
                     && find (multiInit, "curl_multi_init") && find (multiPerform, "curl_multi_perform")
                     && find (multiRemoveHandle, "curl_multi_remove_handle") && find (multiTimeout, "curl_multi_timeout")
                     && find (slistAppend, "curl_slist_append") && find (slistFreeAll, "curl_slist_free_all")
                     && find (versionInfo, "curl_version_info");
            if (loaded)
                return;

            // Pointers found so far now lead into a closed library. The forwarders therefore test
            // `loaded` and never a single pointer.
            library.close();
        }
    }

    // The pointer type is deduced from the field, so the cast always matches the signature
    // declared above.
    template <typename Function>
    bool find (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (library.getFunction (name));
        return function != nullptr;
    }
};

// The local static is built on the first call, and only once even if several threads arrive
// together. A failed search is not repeated.
const Functions& curl()
{
    static const Functions functions;
    return functions;
}
} // namespace

bool CurlLibrary::available()
{
    return curl().loaded;
}

// Kept inside this module: a host's own libcurl must not bind to these, nor these to it.
#define MORRASK_CURL_FORWARD extern "C" __attribute__ ((visibility ("hidden")))

// libcurl too returns null when it cannot create a handle, so callers need no extra case.
MORRASK_CURL_FORWARD CURL* curl_easy_init()
{
    return curl().loaded ? curl().easyInit() : nullptr;
}

// The one value after the option has the type the option's number range says: a long, an off_t
// or a pointer (data, callback or blob).
MORRASK_CURL_FORWARD CURLcode curl_easy_setopt (CURL* handle, CURLoption option, ...)
{
    if (! curl().loaded)
        return CURLE_FAILED_INIT;

    // Variable arguments cannot be handed on as they came, so the value is read with its exact
    // type and passed again. Reading a wrong type would be undefined where a long and a curl_off_t
    // differ in size.
    va_list values;
    va_start (values, option);
    CURLcode result;
    // CURLOPT_TIMEOUT is 13 and takes a long; CURLOPT_WRITEFUNCTION is 20011 and takes a callback;
    // CURLOPT_URL is 10002 and falls through to the last branch, together with the blobs.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = curl().easySetopt (handle, option, va_arg (values, long));
    else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T)
        result = curl().easySetopt (handle, option, va_arg (values, void (*)()));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        result = curl().easySetopt (handle, option, va_arg (values, curl_off_t));
    else
        result = curl().easySetopt (handle, option, va_arg (values, void*));
    va_end (values);
    return result;
}

MORRASK_CURL_FORWARD void curl_easy_cleanup (CURL* handle)
{
    if (curl().loaded)
        curl().easyCleanup (handle);
}

// Every query takes a pointer to where the answer goes.
MORRASK_CURL_FORWARD CURLcode curl_easy_getinfo (CURL* handle, CURLINFO info, ...)
{
    if (! curl().loaded)
        return CURLE_FAILED_INIT;

    va_list values;
    va_start (values, info);
    // libcurl tells from `info` what the pointer leads to, so no split by type is needed here.
    const auto result = curl().easyGetinfo (handle, info, va_arg (values, void*));
    va_end (values);
    return result;
}

// Without the library curl_multi_init() returns null, so no valid handle can exist and a
// bad-handle code fits. The other multi functions do the same.
MORRASK_CURL_FORWARD CURLMcode curl_multi_add_handle (CURLM* multi, CURL* handle)
{
    return curl().loaded ? curl().multiAddHandle (multi, handle) : CURLM_BAD_HANDLE;
}

MORRASK_CURL_FORWARD CURLMcode curl_multi_cleanup (CURLM* multi)
{
    return curl().loaded ? curl().multiCleanup (multi) : CURLM_BAD_HANDLE;
}

MORRASK_CURL_FORWARD CURLMcode curl_multi_fdset (CURLM* multi, fd_set* read, fd_set* write, fd_set* except, int* maxFd)
{
    return curl().loaded ? curl().multiFdset (multi, read, write, except, maxFd) : CURLM_BAD_HANDLE;
}

// Null also means an empty queue in libcurl, so a loop that reads messages simply ends.
MORRASK_CURL_FORWARD CURLMsg* curl_multi_info_read (CURLM* multi, int* messagesLeft)
{
    return curl().loaded ? curl().multiInfoRead (multi, messagesLeft) : nullptr;
}

MORRASK_CURL_FORWARD CURLM* curl_multi_init()
{
    return curl().loaded ? curl().multiInit() : nullptr;
}

// Without the library `running` is not written, so the caller must look at the returned code
// first. The same goes for the outputs of curl_multi_fdset() and curl_multi_timeout().
MORRASK_CURL_FORWARD CURLMcode curl_multi_perform (CURLM* multi, int* running)
{
    return curl().loaded ? curl().multiPerform (multi, running) : CURLM_BAD_HANDLE;
}

MORRASK_CURL_FORWARD CURLMcode curl_multi_remove_handle (CURLM* multi, CURL* handle)
{
    return curl().loaded ? curl().multiRemoveHandle (multi, handle) : CURLM_BAD_HANDLE;
}

MORRASK_CURL_FORWARD CURLMcode curl_multi_timeout (CURLM* multi, long* milliseconds)
{
    return curl().loaded ? curl().multiTimeout (multi, milliseconds) : CURLM_BAD_HANDLE;
}

// As in libcurl, null means failure and leaves the list passed in as it was, still the caller's to
// free.
MORRASK_CURL_FORWARD curl_slist* curl_slist_append (curl_slist* list, const char* text)
{
    return curl().loaded ? curl().slistAppend (list, text) : nullptr;
}

MORRASK_CURL_FORWARD void curl_slist_free_all (curl_slist* list)
{
    if (curl().loaded)
        curl().slistFreeAll (list);
}

// Callers must be ready for null here, which they get when no library was loaded.
MORRASK_CURL_FORWARD curl_version_info_data* curl_version_info (CURLversion version)
{
    return curl().loaded ? curl().versionInfo (version) : nullptr;
}
