// The message conventions on their own: request envelopes byte for byte, the value
// encodings, the conversions of response texts, and the selection of a response path.
#include <gtest/gtest.h>

#include <QLocale>

#include "tests/support/ErrorOf.h"
#include "account/SoapMessage.h"
#include "common/Error.h"
#include "platform/Config.h"
#include "platform/Locale.h"

using namespace WebRequest;

namespace {

using movanta::test::ErrorOf;

// Every expected envelope begins with this head: the XML declaration, the Envelope with its three
// namespace declarations, and the Body opener. Each line ends in CR LF, so the head holds three of
// the line breaks counted below.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
    "<soap:Body>\r\n";
// The tail has one CR LF between the two closing tags and none after the last one, so an envelope
// ends without a line break.
const std::string kTail = "</soap:Body>\r\n</soap:Envelope>";

// Each test runs under the configured service namespace and with a locale and separator that write
// a comma, so any encoding that followed the locale would show a comma and fail.
class SoapMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The namespace set here is the xmlns that each request's method element carries in the
        // expected strings.
        platform::Config::SetForTesting("ServiceNamespace", "http://www.movanta.example/");
        // A locale that writes "," must change nothing on the wire.
        platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
        // The global separator is switched along with the locale, so both sources of a decimal
        // sign point to the comma while a test runs.
        gDecimalSeparator = std::string(1, ',');
    }
    // Restores the locale, the configuration and the point separator, so later tests start from
    // the normal settings and not from this fixture's.
    void TearDown() override {
        platform::ResetLocale();
        platform::Config::Reload();
        gDecimalSeparator = std::string(1, '.');
    }
};

}  // namespace

TEST_F(SoapMessageTest, TokenOnlyEnvelopeIsExactAndHasSevenLineBreaks) {
    SoapRequest r("RetrieveUsers");
    r.Text("Token", "tok123");
    const std::string expected = kHead + "<RetrieveUsers xmlns=\"http://www.movanta.example/\">\r\n" +
                                 "<Token>tok123</Token>\r\n</RetrieveUsers>\r\n" + kTail;
    EXPECT_EQ(r.Envelope(), expected);
    // Seven breaks in all: three in kHead, one after the method's opening tag, one after Token,
    // one after the method's closing tag and one in kTail.
    size_t breaks = 0;
    // Each search resumes two bytes past the last match, the length of CR LF, so no break is
    // counted twice.
    for (size_t p = r.Envelope().find("\r\n"); p != std::string::npos; p = r.Envelope().find("\r\n", p + 2)) ++breaks;
    EXPECT_EQ(breaks, 7u);
}

TEST_F(SoapMessageTest, EnvelopeOfEveryKindOfValue) {
    SoapRequest r("CreateCalibration");
    // An empty text still gives an opening and a closing tag rather than a self-closing element,
    // and the negative number keeps its minus sign.
    r.Text("Token", "")
        .Long("UserID", -12)
        .DateTime("DateOfCalibration", VbDate::DateSerial(2009, 6, 1) + VbDate::TimeSerial(14, 7, 9))
        .Double("WalkSlope", 0.0042)
        .Date("DateOfBirth", VbDate::DateSerial(1970, 3, 9));
    // Dates go out as month/day/year and times as hour:minute, so 14:07:09 on day 1 of month 6
    // becomes 6/1/2009 14:7, without seconds and without padded zeros.
    const std::string expected = kHead + "<CreateCalibration xmlns=\"http://www.movanta.example/\">\r\n" +
                                 "<Token></Token>\r\n<UserID>-12</UserID>\r\n" +
                                 "<DateOfCalibration>6/1/2009 14:7</DateOfCalibration>\r\n" +
                                 "<WalkSlope>0.0042</WalkSlope>\r\n<DateOfBirth>3/9/1970</DateOfBirth>\r\n" +
                                 "</CreateCalibration>\r\n" + kTail;
    EXPECT_EQ(r.Envelope(), expected);
}

TEST_F(SoapMessageTest, TextsAreEscapedAndSentAsUtf8) {
    // Code-page bytes: "Müller & <Sons>" with the euro sign 0x80, a CR LF kept, a NUL dropped
    // (XML cannot carry it at all).
    const std::string cp1252 = std::string("M\xFCller & <Sons> \x80") + "\r\n" + std::string(1, '\0') + "x";
    // Each one-byte code-page letter grows into its two- or three-byte UTF-8 form, the three
    // markup characters become entities, and the x after the NUL is kept.
    EXPECT_EQ(EncodeText(cp1252), "M\xC3\xBCller &amp; &lt;Sons&gt; \xE2\x82\xAC\r\nx");
}

TEST_F(SoapMessageTest, TypedTextsGoOutAsTheirOwnUtf8) {
    // "Пароль-1 & <ok>", with a NUL XML cannot carry; a stray byte that is no UTF-8 at all
    // would make the whole envelope unreadable and is sent as the replacement letter.
    SoapRequest r("RetrieveSession");
    r.Utf8Text("Password", std::string("\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-1 & <ok>") +
                               std::string(1, '\0') + "\xFF");
    EXPECT_NE(r.Envelope().find("<Password>\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-1 &amp; &lt;ok&gt;"
                                "\xEF\xBF\xBD</Password>\r\n"),
              std::string::npos);
}

TEST_F(SoapMessageTest, DoublesUseThePointAndFifteenDigits) {
    // At most fifteen significant digits: 123456789012345 has fifteen and stays whole, while
    // 1234567890123456 has sixteen and rounds to 1.23456789012346E+15. Exponents carry a sign and
    // two digits, as in 1E-05, yet 0.0001 still goes out plain.
    const std::pair<double, const char*> cases[] = {
        {150.5, "150.5"},     {0.0042, "0.0042"},   {-0.8, "-0.8"},   {0, "0"},
        {0.009, "0.009"},     {1e-5, "1E-05"},      {0.0001, "0.0001"}, {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},     {1234567890123456.0, "1.23456789012346E+15"},
        {2.5e20, "2.5E+20"},  {1951, "1951"},       {-1.5e-7, "-1.5E-07"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(EncodeDouble(value), text) << value;
}

TEST_F(SoapMessageTest, DatesWithoutLeadingZerosOrSeconds) {
    // Seconds are dropped, not rounded, so 7:05:59 goes out as 7:5 and not as 7:6.
    EXPECT_EQ(EncodeDateTime(VbDate::DateSerial(2009, 3, 9) + VbDate::TimeSerial(7, 5, 59)), "3/9/2009 7:5");
    EXPECT_EQ(EncodeDateTime(VbDate::DateSerial(2009, 6, 1) + VbDate::TimeSerial(0, 0, 0)), "6/1/2009 0:0");
    EXPECT_EQ(EncodeDate(VbDate::DateSerial(1970, 1, 5)), "1/5/1970");
    EXPECT_EQ(EncodeDate(VbDate::DateSerial(2031, 12, 31)), "12/31/2031");
}

TEST_F(SoapMessageTest, NumberConversionsAndTheirErrors) {
    EXPECT_EQ(ReadLong("57"), 57);
    // Surrounding spaces are allowed. The Long range ends at 2147483647, and one more overflows
    // below.
    EXPECT_EQ(ReadLong(" -40000 "), -40000);
    EXPECT_EQ(ReadLong("2147483647"), 2147483647);
    EXPECT_EQ(ReadLong("2.5"), 2);  // halves to the even neighbour
    EXPECT_EQ(ReadLong("3.5"), 4);
    EXPECT_EQ(ReadInteger("32767"), 32767);
    EXPECT_DOUBLE_EQ(ReadDouble("0.0042"), 0.0042);  // whatever the locale says
    EXPECT_DOUBLE_EQ(ReadDouble("1E-05"), 1e-5);
    // A single leading plus is taken, but +-5 fails as a type mismatch below.
    EXPECT_DOUBLE_EQ(ReadDouble("+3"), 3);

    // Each lambda is paired with the error number it must raise, and ErrorOf runs it and returns
    // the number of the error thrown. Text that is no number is a type mismatch; a number out of
    // range is an overflow.
    const std::pair<std::function<void()>, long> errors[] = {
        {[] { ReadLong("abc"); }, vbErrTypeMismatch},
        {[] { ReadLong(""); }, vbErrTypeMismatch},
        {[] { ReadLong("12abc"); }, vbErrTypeMismatch},
        {[] { ReadLong("+-5"); }, vbErrTypeMismatch},
        {[] { ReadDouble("+-5"); }, vbErrTypeMismatch},
        {[] { ReadLong("2147483648"); }, vbErrOverflow},
        {[] { ReadLong("99999999999999999999"); }, vbErrOverflow},
        {[] { ReadInteger("32768"); }, vbErrOverflow},
        {[] { ReadInteger("-32769"); }, vbErrOverflow},
        {[] { ReadDouble("0,0042"); }, vbErrTypeMismatch},
        {[] { ReadDouble("nan"); }, vbErrTypeMismatch},
        {[] { ReadDouble("inf"); }, vbErrTypeMismatch},
        {[] { ReadDouble("1e999"); }, vbErrOverflow},
        {[] { ReadBoolean("yes"); }, vbErrTypeMismatch},
        {[] { ReadDate("2009-06-01 13:45:00"); }, vbErrInvalidCall},
    };
    for (const auto& [f, number] : errors) EXPECT_EQ(ErrorOf(f), number);
}

TEST_F(SoapMessageTest, BooleansAndDates) {
    // Boolean texts are true or false in any letter case, or numbers where 0 is false and -1 is
    // true; yes is refused above.
    EXPECT_TRUE(ReadBoolean("true"));
    EXPECT_TRUE(ReadBoolean("TRUE"));
    EXPECT_FALSE(ReadBoolean("False"));
    EXPECT_FALSE(ReadBoolean("0"));
    EXPECT_TRUE(ReadBoolean("-1"));

    // The day only; the time of day is dropped.
    EXPECT_EQ(ReadDate("2009-12-31T23:59:59"), VbDate::DateSerial(2009, 12, 31));
    // The fraction and the offset are ignored, and the offset does not move the day.
    EXPECT_EQ(ReadDate("2009-06-01T13:45:00.123+02:00"), VbDate::DateSerial(2009, 6, 1));
    EXPECT_EQ(ReadDate("1955-03-09T00:00:00"), VbDate::DateSerial(1955, 3, 9));
}

// Unlike ReadDate, ReadDateTime keeps the hours, minutes and whole seconds. Fractions and offsets
// are dropped, and a one-digit month and day are read too.
TEST_F(SoapMessageTest, DateTimesKeepTheirTimeOfDay) {
    const VbDate day = VbDate::DateSerial(2009, 6, 1);
    const struct {
        const char* text;
        VbDate expected;
    } cases[] = {
        {"2009-06-01T13:45:00", day + VbDate::TimeSerial(13, 45, 0)},
        {"2009-06-01T13:45:07.123+02:00", day + VbDate::TimeSerial(13, 45, 7)},
        {"2009-06-01T13:45", day + VbDate::TimeSerial(13, 45, 0)},
        {"2009-6-1T13:45:00", day + VbDate::TimeSerial(13, 45, 0)},
        {"2009-06-01T00:00:00", day},
        // No time of day to read: the day at midnight, as a date reads.
        {"2009-06-01T", day},
        {"2009-06-01T1345", day},
        {"2009-06-01T25:00:00", day},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadDateTime(c.text), c.expected) << c.text;
    EXPECT_EQ(ErrorOf([] { ReadDateTime("2009-06-01 13:45:00"); }), vbErrInvalidCall);
}

TEST_F(SoapMessageTest, ResponsePathsAreLiteralAndAPartialParseLeavesNothing) {
    const std::string ok =
        "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<soap:Body><XResponse xmlns=\"urn:x\"><XResult><A>1</A><a>2</a><A>3</A><B>x<!-- c -->y</B></XResult>"
        "</XResponse></soap:Body></soap:Envelope>";
    SoapResponse doc(ok);
    ASSERT_TRUE(doc.Parsed());
    std::vector<std::pair<std::string, std::string>> seen;
    // Select follows the path literally below soap:Body. ForEachChild passes each child's name and
    // text in document order, keeping duplicates and letter case and joining the text around the
    // comment, so B reads xy.
    doc.Select("XResponse/XResult").ForEachChild([&](std::string_view n, std::string_view t) {
        seen.emplace_back(std::string(n), std::string(t));
    });
    const std::vector<std::pair<std::string, std::string>> expected = {{"A", "1"}, {"a", "2"}, {"A", "3"}, {"B", "xy"}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(doc.IsFault());

    // Another prefix for the same namespace is another name.
    std::string other = ok;
    // The first loop renames every soap: prefix on the elements and the second renames the
    // declaration, so the same namespace is now bound to s. The lookup still fails, because the
    // prefix is matched as written.
    for (size_t p; (p = other.find("soap:")) != std::string::npos;) other.replace(p, 5, "s:");
    for (size_t p; (p = other.find("xmlns:soap")) != std::string::npos;) other.replace(p, 10, "xmlns:s");
    EXPECT_TRUE(SoapResponse(other).Select("XResponse/XResult").IsNull());

    // Cut off half-way: pugixml would keep the first part; nothing of it may be read.
    SoapResponse cut(ok.substr(0, ok.find("<A>3")));
    // The text ends inside XResult, before the third A. Parsed is false, and Select gives a null
    // node instead of the part read so far.
    EXPECT_FALSE(cut.Parsed());
    EXPECT_TRUE(cut.Select("XResponse/XResult").IsNull());
    // An empty answer and an HTML error page both give a null selection instead of an error.
    EXPECT_TRUE(SoapResponse("").Select("XResponse").IsNull());
    EXPECT_TRUE(SoapResponse("<html><body>502 Bad Gateway</body></html>").Select("XResponse").IsNull());
}

TEST_F(SoapMessageTest, NonAsciiResponseTextsBecomeCodePageBytes) {
    // TextFromWire turns the service's UTF-8 into code-page bytes. ASCII passes unchanged, and the
    // two- and three-byte letters become their one-byte forms.
    EXPECT_EQ(TextFromWire("Ann"), "Ann");
    EXPECT_EQ(TextFromWire("M\xC3\xBCller \xE2\x82\xAC"), "M\xFCller \x80");
    EXPECT_EQ(TextFromWire("\xE4\xB8\xAD"), "?");  // no such character in the code page
    // ... which the records learn, so that they never pass such a text on.
    EXPECT_TRUE(WireTextFitsCodePage("M\xC3\xBCller \xE2\x82\xAC"));
    EXPECT_FALSE(WireTextFitsCodePage("\xC5\x81ucja"));
}

TEST_F(SoapMessageTest, DeeplyNestedAnswerIsReadWithoutExhaustingTheStack) {
    // A garbled or hostile answer nests far deeper than any stack holds frames for.
    const int depth = 300000;
    std::string nested;
    for (int i = 0; i < depth; ++i) nested += "<a>";
    nested += "x<b>y</b>";
    // Each closing tag is followed by a z, and the outermost one lands inside A as well. So A's
    // text is x, y and then depth z letters, 300002 bytes in all, beginning xyzz.
    for (int i = 0; i < depth; ++i) nested += "</a>z";
    const std::string text =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><XResponse><XResult>"
        "<A>" + nested + "</A><B>1</B></XResult></XResponse></soap:Body></soap:Envelope>";
    SoapResponse doc(text);
    ASSERT_TRUE(doc.Parsed());
    std::vector<std::pair<std::string, size_t>> seen;
    doc.Select("XResponse/XResult").ForEachChild([&](std::string_view n, std::string_view t) {
        seen.emplace_back(std::string(n), t.size());
        if (n == "A") {
            EXPECT_EQ(t.substr(0, 4), "xyzz");
        }
    });
    // B, after the deep A, is still visited, with its one-byte text.
    const std::vector<std::pair<std::string, size_t>> expected = {{"A", 2u + depth}, {"B", 1u}};
    EXPECT_EQ(seen, expected);
}
