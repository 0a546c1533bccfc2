#pragma once
// The decisions of the web authentication session's page loading, as plain functions: which
// responses redirect, whether a redirect reaches the callback scheme, what the callback URL is,
// and what of an address may be recorded.
#include <optional>
#include <string>

namespace panevo::webauth {

// Pages are loaded with libcurl. A session that is not ephemeral keeps the browser's cookies in
// the simulated Mac's cookie store ("<runtime folder>/WebAuthentication/Cookies", mode 0600 in a
// folder of mode 0700). The sheet's state is recorded in the simulated Mac (sim/applications.h)
// without the callback URL.

// Posted (distributed) by the simulated user to cancel sign-in sheets; object: a process id in
// decimal, or none for every sheet. Cancelling completes the session with CanceledLogin.
constexpr const char* kCancelSheetNotification = "panevo.sim.webAuthenticationSheet.cancel";

constexpr int kMaxRedirects = 20;  // as browsers allow

// 301, 302, 303, 307 and 308 send the browser on to their Location.
bool IsRedirectStatus(long status);

// The scheme of an absolute URL reference ("" for a relative one), as written.
std::string SchemeOf(const std::string& reference);

// A redirect's Location targets the callback scheme (schemes compare without case). An empty
// callback scheme is never reached.
bool TargetsCallbackScheme(const std::string& location, const std::string& callbackScheme);

// The callback URL as the session hands it over: the Location without surrounding white space,
// with bytes a URL cannot hold (controls, space, non-ASCII, "<>\^`{|}) percent-encoded, so that
// it is always one line of text.
std::string CallbackURL(const std::string& location);

// An http or https URL (scheme compared without case).
bool IsWebScheme(const std::string& url);

// What the simulated Mac may record of a page's address: scheme, authority without user
// information, and path; never the query or fragment.
std::string RecordedAddress(const std::string& url);

}  // namespace panevo::webauth
