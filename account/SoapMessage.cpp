/*
 * Builds SOAP request envelopes and reads answers back. On the way out, element texts are escaped
 * and code-page bytes from 0x80 up are widened to UTF-8 through a table made once; numbers and
 * dates get fixed forms independent of the locale. On the way in, SoapResponse parses the whole
 * text in place with pugixml, Select walks from an envelope down literal element names, and the
 * Read functions turn an element's text into values, raising runtime error numbers. Call posts and
 * logs refusals; CallAccepted also raises on anything that is not the operation's own response.
 */
#include "account/SoapMessage.h"

#include <pugixml.hpp>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <QString>

#include "common/Error.h"
#include "common/Log.h"
#include "common/Utils.h"
#include "platform/Config.h"
#include "platform/Cp1252.h"

std::string gDecimalSeparator = ".";

namespace WebRequest {
namespace {

// UTF-8 of every code-page byte from 0x80 up, made once.
const std::array<std::string, 128>& HighBytesUtf8() {
    // Built on first use by a function-local static, so each conversion runs once per byte value;
    // the index is the byte minus 0x80.
    static const std::array<std::string, 128> table = [] {
        std::array<std::string, 128> t;
        for (int i = 0; i < 128; ++i) {
            const char b = static_cast<char>(0x80 + i);
            t[i] = platform::FromCp1252(std::string_view(&b, 1)).toUtf8().toStdString();
        }
        return t;
    }();
    return table;
}

// Characters XML 1.0 cannot carry at all, not even as a reference.
bool IsForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// The text escaped for an element; `utf8` says the bytes from 0x80 up are UTF-8 already,
// otherwise each is a code-page letter.
void AppendEscaped(std::string& out, std::string_view text, bool utf8 = false) {
    const auto& high = HighBytesUtf8();
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Quotes are left as they are, which element content allows; Envelope escapes '"' itself
        // for the attribute.
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                // From 0x80 up a byte is copied in UTF-8 mode or widened through the table; below
                // 0x20 only tab, LF and CR survive, so a 0x01 byte inside a text is simply left
                // out.
                if (c >= 0x80) {
                    if (utf8) out.push_back(ch);
                    else out += high[c - 0x80];
                } else if (!IsForbiddenControl(c)) {
                    out.push_back(ch);
                }
        }
    }
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A whole decimal number in "C" form ("." separator, optional sign and exponent).
// 0 when it is one, 13 when it is no number, 6 when it is too large for a double.
int ParseNumber(std::string_view s, double& value) {
    s = Trim(s);
    // from_chars takes no leading '+', so one is removed here; a second sign right after it
    // ("++1", "+-1") is refused.
    const bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || (plus && s.front() == '-')) return vbErrTypeMismatch;
    // from_chars would also take "inf" and "nan"; the service sends neither.
    for (char c : s) {
        // Only digits, signs, '.' and exponent letters pass; their order is left to from_chars,
        // which must then consume the whole text, so "1-2" reads 1 and fails on the rest.
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == 'e' || c == 'E' || c == '+'))
            return vbErrTypeMismatch;
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // A value beyond a double's range, such as "1e999", gives 6 rather than 13.
    if (r.ec == std::errc::result_out_of_range) return vbErrOverflow;
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return vbErrTypeMismatch;
    return 0;
}

bool IsTextNode(const pugi::xml_node& n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// The texts below `root` in document order. Walked without recursion: an answer nested
// a few hundred thousand levels deep must not exhaust the stack.
void CollectText(const pugi::xml_node& root, std::string& out) {
    pugi::xml_node c = root.first_child();
    while (c) {
        if (IsTextNode(c)) {
            out += c.value();
        } else if (c.type() == pugi::node_element) {
            // With embedded pcdata an element's first text sits in its own value, so it is taken
            // before its children.
            out += c.value();
            if (c.first_child()) {
                c = c.first_child();
                continue;
            }
        }
        while (c != root && !c.next_sibling()) c = c.parent();
        // After the climb to the nearest ancestor that has a next sibling, reaching root ends the
        // walk, so it never leaves the subtree.
        if (c == root) break;
        c = c.next_sibling();
    }
}

}  // namespace

// ---- Request side -------------------------------------------------------------------

std::string EncodeText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendEscaped(out, text);
    return out;
}

std::string EncodeLong(int32_t value) { return std::to_string(value); }

std::string EncodeDouble(double value) {
    // Infinity and NaN raise overflow (6) instead of producing any text.
    if (!std::isfinite(value)) RaiseError(vbErrOverflow, "WebRequest");
    // -0 compares equal to 0, so it also comes out as "0" rather than "-0".
    if (value == 0) return "0";
    // Fifteen significant digits, trailing zeros dropped; plain digits for exponents
    // -4 to 14, otherwise "1.5E-05" / "1.23456789012346E+15".
    char buf[64];
    // Fourteen digits after the point give fifteen significant ones, rounded; the digits and the
    // exponent are then pulled apart and laid out again.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars for int takes no '+', so a '+' after the 'e' is stepped over.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // Examples: 1234.5 gives digits "12345", exponent 3, so "1234.5"; 0.00015 gives "15", -4, so
    // "0." plus three zeros and "15"; 100 gives "1", 2, padded to "100"; 2e20 is out of the range
    // and gives "2E+20".
    if (exponent >= -4 && exponent <= 14) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            out += digits;
            out.append(static_cast<size_t>(exponent + 1) - digits.size(), '0');
        } else {
            out += digits.substr(0, static_cast<size_t>(exponent) + 1);
            out += '.';
            out += digits.substr(static_cast<size_t>(exponent) + 1);
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "E-" : "E+";
        const int a = exponent < 0 ? -exponent : exponent;
        // The exponent always has at least two digits: 5e-7 gives "5E-07".
        if (a < 10) out += '0';
        out += std::to_string(a);
    }
    return out;
}

std::string EncodeDate(const VbDate& day) {
    const QDate d = day.Date();
    // Month/day/year without padding: 9 March 2009 gives "3/9/2009".
    return std::to_string(d.month()) + "/" + std::to_string(d.day()) + "/" + std::to_string(d.year());
}

std::string EncodeDateTime(const VbDate& when) {
    const QTime t = when.Time();
    // Hour and minute are unpadded and seconds are dropped.
    return EncodeDate(when) + " " + std::to_string(t.hour()) + ":" + std::to_string(t.minute());
}

SoapRequest::SoapRequest(std::string operationName) : operation_(std::move(operationName)) {}

SoapRequest& SoapRequest::Text(std::string_view element, std::string_view value) {
    params_ += '<';
    params_ += element;
    params_ += '>';
    AppendEscaped(params_, value);
    params_ += "</";
    params_ += element;
    params_ += ">\r\n";
    return *this;
}

SoapRequest& SoapRequest::Utf8Text(std::string_view element, std::string_view value) {
    // Anything that is not whole UTF-8 would make the envelope unreadable.
    const QString checked = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    // Decoding into QString and encoding back leaves only well-formed UTF-8, so the bytes passed
    // on with utf8 = true cannot break the document.
    const QByteArray utf8 = checked.toUtf8();
    params_ += '<';
    params_ += element;
    params_ += '>';
    AppendEscaped(params_, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), true);
    params_ += "</";
    params_ += element;
    params_ += ">\r\n";
    return *this;
}

SoapRequest& SoapRequest::Long(std::string_view element, int32_t value) { return Text(element, EncodeLong(value)); }
SoapRequest& SoapRequest::Double(std::string_view element, double value) {
    return Text(element, EncodeDouble(value));
}
SoapRequest& SoapRequest::DateTime(std::string_view element, const VbDate& value) {
    return Text(element, EncodeDateTime(value));
}
SoapRequest& SoapRequest::Date(std::string_view element, const VbDate& value) {
    return Text(element, EncodeDate(value));
}

std::string SoapRequest::Envelope() const {
    std::string ns;
    for (char c : platform::Config::Get().ServiceNamespace()) {
        // The namespace goes inside a double-quoted attribute, so '"' is escaped here; every other
        // byte goes through the element escaping, code-page bytes included.
        if (c == '"') ns += "&quot;";
        else AppendEscaped(ns, std::string_view(&c, 1));
    }
    std::string out;
    out.reserve(params_.size() + 400);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    out += "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n";
    out += "<soap:Body>\r\n";
    out += "<" + operation_ + " xmlns=\"" + ns + "\">\r\n";
    out += params_;
    out += "</" + operation_ + ">\r\n";
    out += "</soap:Body>\r\n";
    out += "</soap:Envelope>";
    return out;
}

// ---- Response side ------------------------------------------------------------------

std::string TextFromWire(std::string_view utf8) {
    // Pure ASCII is the same in UTF-8 and the code page, so it is copied without a QString round
    // trip.
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(utf8);
    return platform::ToCp1252(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

bool WireTextFitsCodePage(std::string_view utf8) {
    // Only a text with a byte from 0x80 up needs the exact conversion; the converted text itself
    // is thrown away.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::string ignored;
            return platform::ToCp1252Exact(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())),
                                           ignored);
        }
    return true;
}

int32_t ReadLong(std::string_view text) {
    const std::string_view s = Trim(text);
    long long whole = 0;
    const bool plus = !s.empty() && s.front() == '+';
    const char* begin = s.data() + (plus ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), whole);
    // The fast path takes a plain integer with at most one leading '+': "+42" reads 42, while
    // "+-42" and "4.5" fall through to ParseNumber.
    if (!s.empty() && !(plus && s.size() > 1 && s[1] == '-') && r.ec == std::errc() && r.ptr == s.data() + s.size()) {
        if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
            RaiseError(vbErrOverflow);
        return static_cast<int32_t>(whole);
    }
    double value = 0;
    const int err = ParseNumber(s, value);
    if (err != 0) RaiseError(err);
    // A fraction rounds to the nearest whole number, halves to the even one.
    const double rounded = std::nearbyint(value);
    if (rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max())
        RaiseError(vbErrOverflow);
    return static_cast<int32_t>(rounded);
}

int16_t ReadInteger(std::string_view text) {
    const int32_t v = ReadLong(text);
    // The range is checked after ReadLong's rounding: "32767.4" gives 32767, while "32768" raises
    // 6.
    if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max()) RaiseError(vbErrOverflow);
    return static_cast<int16_t>(v);
}

double ReadDouble(std::string_view text) {
    double value = 0;
    const int err = ParseNumber(text, value);
    if (err != 0) RaiseError(err);
    return value;
}

bool ReadBoolean(std::string_view text) {
    const std::string_view s = Trim(text);
    auto same = [&](const char* word) {
        const size_t n = std::strlen(word);
        if (s.size() != n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
        return true;
    };
    // Words match ignoring case ("True", "FALSE"); anything else must be a number, nonzero meaning
    // true, so "2" is true and "yes" raises 13.
    if (same("true")) return true;
    if (same("false")) return false;
    double value = 0;
    // Every ParseNumber failure, overflow included, raises type mismatch here.
    if (ParseNumber(s, value) != 0) RaiseError(vbErrTypeMismatch);
    return value != 0;
}

VbDate ReadDate(std::string_view text) {
    const size_t t = text.find('T');
    // A text without "T" raises 5 before any index is read; ReadDateTime relies on this.
    if (t == std::string_view::npos) RaiseError(vbErrInvalidCall);
    // The service's usual "2009-06-01T..." of a real day gives what ParseDate gives
    // without its cost (a thousand users each carry a birth date).
    auto digits = [&](size_t from, size_t n, int& value) {
        value = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int y = 0, m = 0, d = 0;
    // t == 10 guarantees the ten characters the digit checks index exist. "2009-06-01T..." passes,
    // while "2009-02-30T..." fails isValid and, like a year below 100, goes on to ParseDate.
    if (t == 10 && text[4] == '-' && text[7] == '-' && digits(0, 4, y) && digits(5, 2, m) && digits(8, 2, d) &&
        y >= 100 && QDate::isValid(y, m, d))
        return VbDate::DateSerial(y, m, d);
    // At most eight characters after "T" go to ParseDate, so anything past hh:mm:ss is not seen.
    const std::string dayAndTime =
        TextFromWire(text.substr(0, t)) + " " + TextFromWire(text.substr(t + 1, 8));
    return modFunc::ParseDate(dayAndTime, "YYYY/MM/DD");
}

VbDate ReadDateTime(std::string_view text) {
    const VbDate day = ReadDate(text);
    // find cannot be npos here, because ReadDate has already raised on a text without "T".
    const std::string_view t = text.substr(text.find('T') + 1).substr(0, 8);
    int part[3] = {0, 0, 0};
    size_t parts = 0, at = 0;
    while (parts < 3 && at + 2 <= t.size() && std::isdigit(static_cast<unsigned char>(t[at])) &&
           std::isdigit(static_cast<unsigned char>(t[at + 1]))) {
        part[parts++] = (t[at] - '0') * 10 + (t[at + 1] - '0');
        at += 2;
        if (at >= t.size() || t[at] != ':') break;
        ++at;
    }
    // Two pairs are needed: "07:05:30" adds 7:05:30 and "07:05" adds 7:05. "7:05" reads no pair
    // and "24:00" fails the hour bound, so both leave midnight.
    if (parts < 2 || part[0] > 23 || part[1] > 59 || part[2] > 59) return day;
    return day + VbDate::TimeSerial(part[0], part[1], part[2]);
}

std::string_view XmlElement::TextOf(const pugi::xml_node& element, std::string& joined) {
    // The parser keeps a lone text in the element itself; anything else is in children.
    const pugi::xml_node first = element.first_child();
    // A childless element's text is returned as a view into the parsed buffer, with no copy;
    // joined is touched only otherwise.
    if (!first) return element.value();
    joined = element.value();
    CollectText(element, joined);
    return joined;
}

struct SoapResponse::Impl {
    // load_buffer_inplace writes into this buffer, and node names and values point into it, so it
    // must stay unchanged while doc lives; declared first, it is destroyed after doc.
    std::string text;  // the parsed tree points into it
    pugi::xml_document doc;
    bool parsed = false;
};

SoapResponse::SoapResponse(std::string responseText) : impl_(std::make_unique<Impl>()) {
    // The text is moved in before parsing, because the in-place parse works in this very buffer.
    impl_->text = std::move(responseText);
    const pugi::xml_parse_result r = impl_->doc.load_buffer_inplace(impl_->text.data(), impl_->text.size(), pugi::parse_default | pugi::parse_embed_pcdata);
    impl_->parsed = static_cast<bool>(r);
    // A failed parse keeps the part read so far: nothing of it may be taken.
    if (!impl_->parsed) impl_->doc.reset();
}

SoapResponse::~SoapResponse() = default;

bool SoapResponse::Parsed() const { return impl_->parsed; }

XmlElement SoapResponse::Select(const std::string& path) const {
    // An unparsed answer selects nothing, so IsFault is false for it and CallAccepted reports no
    // valid answer.
    if (!impl_->parsed) return XmlElement();
    // "//soap:Envelope/soap:Body/<a>/<b>": an envelope anywhere, then child steps by
    // literal name. Walked by hand: a descendant search of the whole tree costs more
    // than reading a thousand users.
    std::vector<std::string> steps = {"soap:Body"};
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        steps.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // The first match below `node` along steps[i..], in document order.
    const std::function<pugi::xml_node(pugi::xml_node, size_t)> follow = [&](pugi::xml_node node, size_t i) {
        // Depth is bounded by the number of steps. Every same-named child is tried in turn, so
        // "A/B" finds B below the first A that has one, not only below the first A.
        if (i == steps.size()) return node;
        for (pugi::xml_node c = node.child(steps[i].c_str()); c; c = c.next_sibling(steps[i].c_str())) {
            const pugi::xml_node found = follow(c, i + 1);
            if (found) return found;
        }
        return pugi::xml_node();
    };
    pugi::xml_node found;
    // An envelope that yields no match lets the search go on to a later envelope.
    impl_->doc.find_node([&](pugi::xml_node n) {
        if (n.type() != pugi::node_element || std::strcmp(n.name(), "soap:Envelope") != 0) return false;
        found = follow(n, 0);
        return static_cast<bool>(found);
    });
    return XmlElement(found);
}

bool SoapResponse::IsFault() const { return !Select("soap:Fault").IsNull(); }

// ---- Calls --------------------------------------------------------------------------

SoapReply Call(const SoapRequest& request) {
    SoapReply reply =
        PostSoapRequestWithStatus(ServiceEndpoint(), SoapAction(request.Operation()), request.Envelope());
    // A plain substring test spares parsing most answers; only a status of 400 or more, or a text
    // containing ":Fault", is parsed.
    const bool faultText = reply.Text.find(":Fault") != std::string::npos;
    if (reply.Status >= 400 || faultText) {
        const bool fault = faultText && SoapResponse(reply.Text).IsFault();
        // A ":Fault" in ordinary text that is no real fault element logs nothing.
        if (reply.Status >= 400 || fault) {
            // Operation and status only: the answer may echo what was sent.
            modFunc::WriteLog("The online service answered " + request.Operation() + " with HTTP status " +
                              std::to_string(reply.Status) + (fault ? " and a SOAP fault" : ""));
        }
    }
    return reply;
}

std::unique_ptr<SoapResponse> CallAccepted(const SoapRequest& request) {
    SoapReply reply = Call(request);
    const std::string& op = request.Operation();
    // The checks run in order: status, then fault, then the presence of "<Operation>Response",
    // each raising with its own message.
    if (reply.Status >= 400)
        RaiseError(vbErrTransport, "WebRequest",
                   "The online service refused " + op + " (HTTP status " + std::to_string(reply.Status) + ")");
    auto doc = std::make_unique<SoapResponse>(std::move(reply.Text));
    if (doc->IsFault()) RaiseError(vbErrTransport, "WebRequest", "The online service refused " + op + " (SOAP fault)");
    if (doc->Select(op + "Response").IsNull())
        RaiseError(vbErrTransport, "WebRequest", "The online service gave no valid answer to " + op);
    return doc;
}

}  // namespace WebRequest
