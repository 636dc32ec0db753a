#pragma once
// The one transport of the online service: a blocking SOAP 1.1 POST over libcurl to
// <ServiceScheme>://<ServiceHost>/Service.asmx. https (certificate and host verified)
// unless the configuration says http; connect and total time-outs from the
// configuration; no redirects, no "Expect: 100-continue".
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

}  // namespace WebRequest
