#pragma once
// The service's message conventions: the request envelope, the value encodings on the
// wire, and the reading of a response into a record. Texts are byte strings of the code
// page (Windows-1252); the wire is UTF-8.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "account/WebRequest.h"
#include "common/VbDate.h"

// The user locale's decimal separator, set by the sign-in at every attempt. Numbers on
// the wire never depend on it: they always carry ".".
extern std::string gDecimalSeparator;

namespace WebRequest {

// ---- Request side -------------------------------------------------------------------

// Value encodings of a request element.
std::string EncodeText(std::string_view text);             // escaped, UTF-8
std::string EncodeLong(int32_t value);                     // decimal
std::string EncodeDouble(double value);                    // general number text, "." always
std::string EncodeDateTime(const VbDate& when);            // 3/9/2009 7:5
std::string EncodeDate(const VbDate& day);                 // 3/9/1970

// One request envelope, built element by element in the order given.
class SoapRequest {
public:
    explicit SoapRequest(std::string operationName);
    SoapRequest& Text(std::string_view element, std::string_view value);
    // A text in UTF-8 (as the user typed it), sent as it is, escaped.
    SoapRequest& Utf8Text(std::string_view element, std::string_view value);
    SoapRequest& Long(std::string_view element, int32_t value);
    SoapRequest& Double(std::string_view element, double value);
    SoapRequest& DateTime(std::string_view element, const VbDate& value);
    SoapRequest& Date(std::string_view element, const VbDate& value);
    // The complete envelope, lines joined by CR LF, no line end after the last.
    std::string Envelope() const;
    const std::string& Operation() const { return operation_; }

private:
    std::string operation_;
    std::string params_;  // the parameter lines, each followed by CR LF
};

// ---- Response side ------------------------------------------------------------------

// Conversions of an element's text (code-page bytes); errors as the runtime raises them:
// 13 type mismatch, 6 overflow, 5 a date without "T".
int32_t ReadLong(std::string_view text);
int16_t ReadInteger(std::string_view text);
double ReadDouble(std::string_view text);
bool ReadBoolean(std::string_view text);
VbDate ReadDate(std::string_view text);
// As ReadDate, but the time of day after the "T" (hh:mm, or hh:mm:ss, of the up to 8
// characters there) is kept; one that does not read as a time of day leaves midnight.
VbDate ReadDateTime(std::string_view text);

// Turns a text from the wire (UTF-8) into code-page bytes ("?" for what it lacks).
std::string TextFromWire(std::string_view utf8);
// False when TextFromWire would have to replace a letter of the text by "?": a record
// that keeps such a text says so, so that it never goes on into a file or back to the
// service changed.
bool WireTextFitsCodePage(std::string_view utf8);

// Visitor of an element's child elements: the child's name and its text as it stands on
// the wire (UTF-8; convert texts with TextFromWire, numbers read as they are).
using ChildVisitor = std::function<void(std::string_view name, std::string_view wireText)>;

// One element of a parsed response (a light handle; valid while its SoapResponse lives).
class XmlElement {
public:
    XmlElement() = default;
    explicit XmlElement(pugi::xml_node node) : node_(node) {}
    bool IsNull() const { return !node_; }
    std::string Name() const { return node_.name(); }
    // The child elements in document order, each with its name and its text
    // (visit(std::string_view name, std::string_view wireText)).
    template <class Visit>
    void ForEachChild(Visit&& visit) const {
        std::string joined;
        for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) visit(std::string_view(c.name()), TextOf(c, joined));
    }
    // The child elements as elements (visit(const XmlElement&)).
    template <class Visit>
    void ForEachChildElement(Visit&& visit) const {
        for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) visit(XmlElement(c));
    }

private:
    // The element's whole text; `joined` holds it when it is made of several pieces.
    static std::string_view TextOf(const pugi::xml_node& element, std::string& joined);
    pugi::xml_node node_;
};

// A parsed response. A text that does not parse leaves an empty document (nothing of a
// partial tree stays behind).
class SoapResponse {
public:
    // Takes the text over and parses it in place (pass it with std::move when done with it).
    explicit SoapResponse(std::string responseText);
    ~SoapResponse();
    SoapResponse(const SoapResponse&) = delete;
    SoapResponse& operator=(const SoapResponse&) = delete;

    bool Parsed() const;
    // The response carries soap:Envelope/soap:Body/soap:Fault.
    bool IsFault() const;
    // The first element on "//soap:Envelope/soap:Body/" + path (names compared as
    // written, prefix included); null when nothing is selected.
    XmlElement Select(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Sends the request to the service and returns the answer; a status of 400 or more or a
// SOAP fault is logged (operation and status only). Raises as PostSoapRequest does.
SoapReply Call(const SoapRequest& request);
// Like Call, but a reply that is not the operation's response (error status, SOAP fault,
// an unreadable text or no "<Operation>Response") raises VbError 440: for the operations
// whose refusal must never pass for success. Gives the parsed answer.
std::unique_ptr<SoapResponse> CallAccepted(const SoapRequest& request);

}  // namespace WebRequest
