#pragma once
// What a step machine of the exchange window may change on it: the status line and the
// progress bar. The window implements it; machine tests record it.
#include <cstdint>
#include <string>

namespace exchange {

class ExchangeView {
public:
    virtual ~ExchangeView() = default;
    // lblStatus, the text as given.
    virtual void SetStatus(const std::string& text) = 0;
    // prgCurrentStep: its maximum and value (the bar keeps the value within 0..maximum).
    virtual void SetProgressMax(int32_t max) = 0;
    virtual int32_t ProgressMax() const = 0;
    virtual void SetProgressValue(int32_t value) = 0;
    // Shows "Processing data..." at once: the window is made visible and repainted.
    virtual void ShowProcessing() = 0;
};

// The bar's value for done of total: 100 past the end, else the share in percent
// (a half to the even neighbour), kept within 0..100.
int32_t StepStatusBarValue(int32_t done, int32_t total);

}  // namespace exchange
