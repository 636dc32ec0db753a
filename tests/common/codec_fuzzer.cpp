// Fuzz target for the hex and date codecs: any bytes in, a result or the codec's own
// error out, never a crash or undefined behaviour; plus the round trips that must hold.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "common/Utils.h"
#include "platform/Dialogs.h"

namespace {

// The length errors show message boxes: answered at once, nothing on screen.
class SilentDialogs : public platform::DialogService {
public:
    int MessageBox(const std::string&, int, const std::string&) override { return platform::vbOK; }
    std::string FileDialog(const platform::FileDialogRequest&) override { return {}; }
};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

template <typename F>
void Tolerating(std::initializer_list<long> allowed, F f) {
    try {
        f();
    } catch (const VbError& e) {
        bool known = false;
        for (long n : allowed) known = known || e.Number() == n;
        Check(known);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentDialogs silent;
    platform::SetDialogService(&silent);
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    using namespace modFunc;

    Tolerating({vbErrOverflow}, [&] {
        const int32_t v = HexToLong(in);
        (void)HexToByte(in);
        // Up to eight plain hex digits read back as the same digits.
        if (!in.empty() && in.size() <= 8 && std::all_of(in.begin(), in.end(), IsHex)) {
            std::string upper(8 - in.size(), '0');
            for (char c : in) upper += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c;
            Check(LongToHex8(v) == upper);
        }
    });
    Tolerating({vbErrTypeMismatch}, [&] {
        const std::string bits = HexToBinary(in);
        Check(bits.size() == in.size() * 4);
    });
    (void)BitToBoolean(in);
    (void)IsHexDateZero(in);
    const VbDate date = HexToDate(in);
    (void)DateToHex(date);
    (void)HexToTime(in);
    for (size_t i = 0; i + 6 <= in.size() && i < 64; i += 6) {
        const VbDate d = HexToDate(in.substr(i, 6));
        Check(d.Date().isValid());
        (void)DateToHex(d);
        (void)HexToTime(in.substr(i, 4));
    }
    const std::string text = HexToString(in);
    Check(text.size() == (in.size() + 1) / 2);
    Check(HexToString(StringToHex(in)) == std::string(in));
    Tolerating({vbErrOverflow}, [&] { Check(GetHexSum8(in).size() == 8); });
    if (size >= sizeof(double)) {
        double d;
        std::memcpy(&d, data, sizeof d);
        Tolerating({vbErrOverflow}, [&] { (void)UnsignedToLong(d); });
    }
    // The service's dates: the text before a NUL, the pattern after it.
    const size_t cut = in.find('\0');
    const std::string dateText(in.substr(0, cut));
    const std::string pattern = cut == std::string_view::npos ? "YYYY/MM/DD" : std::string(in.substr(cut + 1));
    Tolerating({vbErrInvalidCall, vbErrOverflow}, [&] {
        const VbDate d = ParseDate(dateText, pattern);
        Check(d.Date().isValid() && d.Year() >= 100 && d.Year() <= 9999);
    });
    Tolerating({vbErrInvalidCall, vbErrOverflow}, [&] { (void)ParseDate(dateText, "YY/MM/DD"); });
    return 0;
}
