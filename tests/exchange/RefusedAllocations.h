#pragma once
// A machine that has run out of memory, for the few steps whose only failure is that: while
// a RefuseLargeAllocations lives, every request of operator new for at least `bytes` bytes
// throws std::bad_alloc, as a full machine refuses it; smaller ones are served as ever. A
// test binary that uses it links RefusedAllocations.cpp, which replaces the global
// operator new and delete (over malloc and free) for the whole binary.
#include <cstddef>
#include <string>
#include <vector>

namespace movanta::test {

class RefuseLargeAllocations {
public:
    explicit RefuseLargeAllocations(std::size_t bytes);
    ~RefuseLargeAllocations();
    RefuseLargeAllocations(const RefuseLargeAllocations&) = delete;
    RefuseLargeAllocations& operator=(const RefuseLargeAllocations&) = delete;
    // Requests refused since this scope began.
    static std::size_t Refused();
};

// The two steps of a report page in patient-ID mode that only a machine out of memory can
// fail, with the first name of the one patient that makes each fail while requests of
// kPatientPageRefusal bytes or more are refused, and the line the procedure that makes the
// page (listLine, placeholderLine) is to report for it.
inline constexpr std::size_t kPatientPageRefusal = std::size_t{32} << 20;
struct PatientPageStep {
    const char* step;
    std::string firstName;
    std::string line;
};
inline std::vector<PatientPageStep> PatientPageSteps(int listLine, int placeholderLine) {
    return {
        {"the patient list", std::string(kPatientPageRefusal + (std::size_t{8} << 20), 'a'),
         "Line: " + std::to_string(listLine)},
        // A list well within the memory, but five times as long once every "&" is escaped.
        {"the placeholder replaced", std::string(kPatientPageRefusal / 4, '&'),
         "Line: " + std::to_string(placeholderLine)},
    };
}

}  // namespace movanta::test
