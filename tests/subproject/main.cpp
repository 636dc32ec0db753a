// Uses one piece of each linked library, so that a missing include path or link fails
// the build, and prints what they give.
#include <cstdio>
#include <string>

#include "account/SoapMessage.h"
#include "device/FlashData.h"
#include "pdf/PDFCreator.h"

int main() {
    const std::string count = modFunc::GetHexByteCount("01020304");
    const std::string number = WebRequest::EncodeLong(42);
    pdf::clsPDFCreator document;
    document.Title("check");
    std::printf("%s %s\n", count.c_str(), number.c_str());
    return count == "0004" && number == "42" ? 0 : 1;
}
