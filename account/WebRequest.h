#pragma once
// The one transport of the online service: a blocking SOAP 1.1 POST over libcurl to
// <ServiceScheme>://<ServiceHost>/Service.asmx. https (certificate and host verified)
// unless the configuration says http; connect and total time-outs from the
// configuration; no redirects, no "Expect: 100-continue".
#include <chrono>
#include <string>

namespace WebRequest {

// What came back: the HTTP status and the response text (UTF-8 as sent).
struct SoapReply {
    long Status = 0;
    std::string Text;
};

// The endpoint of every operation and the SOAP action of one operation.
std::string ServiceEndpoint();
std::string SoapAction(const std::string& operationName);

// Posts the body and returns the response text whatever the HTTP status (an error page
// or a SOAP fault comes back like any other answer). A request that fails (host not
// found, connection refused, time-out) raises VbError 440 (source "WebRequest"); its
// text names the endpoint and the cause, never the body.
std::string PostSoapRequest(const std::string& url, const std::string& soapAction, const std::string& body);
// The same, with the status.
SoapReply PostSoapRequestWithStatus(const std::string& url, const std::string& soapAction, const std::string& body);

// Bounds every request made while it lives (and nested ones by the earlier end) to the
// given seconds together: a request gets what is left, and none is sent once nothing is
// left (it fails as a time-out). For the UI thread, where the sign-in's requests run.
class RequestDeadline {
public:
    explicit RequestDeadline(long seconds);
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

private:
    std::chrono::steady_clock::time_point previous_;
};

}  // namespace WebRequest
