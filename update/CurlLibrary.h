#pragma once

// The system's libcurl, opened at run time instead of linked: the library's file name and symbol
// versions differ between distributions (libcurl.so.4 on most, Debian's GnuTLS build as
// libcurl-gnutls.so.4), and a link to either keeps the plug-ins from loading where it is absent.
// CurlLibrary.cpp defines the libcurl functions JUCE's web streams call, forwarding each to the
// library opened; without one they fail as libcurl does when it cannot start.
class CurlLibrary
{
public:
    // Whether a libcurl could be opened (tried once, at the first call).
    static bool available();
};
