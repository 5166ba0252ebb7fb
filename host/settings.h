// Values fixed at build time. The three last ones may be set on the CMake command line
// (-DFOLVAN_SITE_URL=..., -DFOLVAN_SUPPORT_EMAIL=..., -DFOLVAN_PUBLISHER=...).
#pragma once

#ifndef FOLVAN_SITE_URL
#define FOLVAN_SITE_URL "https://www.folvan.fr/"
#endif
#ifndef FOLVAN_SUPPORT_EMAIL
#define FOLVAN_SUPPORT_EMAIL "support@folvan.fr"
#endif
#ifndef FOLVAN_PUBLISHER
#define FOLVAN_PUBLISHER "Folvan — Atelier Folvan"
#endif

#define FOLVAN_VERSION "1.0.0"

// The resource script includes this file for the macros above.
#ifndef RC_INVOKED
namespace folvan::settings {
inline constexpr const char* version = FOLVAN_VERSION;
inline constexpr const char* siteUrl = FOLVAN_SITE_URL;
inline constexpr const char* supportEmail = FOLVAN_SUPPORT_EMAIL;
inline constexpr const char* publisher = FOLVAN_PUBLISHER;
// The addresses that "/api/external" hands to the system: the site and anything below it
// (siteUrl), and a message to the contact address, plain or with the one subject below.
inline constexpr const char* contactAddress = "mailto:" FOLVAN_SUPPORT_EMAIL;
inline constexpr const char* contactSubject = "?subject=Folvan%20" FOLVAN_VERSION;
}  // namespace folvan::settings
#endif
