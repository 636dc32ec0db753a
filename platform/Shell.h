#pragma once
// Opening an address or a file with its default program, starting a program, and
// starting one and waiting for it to end; replaceable in tests.
#include <string>
#include <vector>

namespace platform {

class ShellService {
public:
    virtual ~ShellService() = default;
    // True when the address or file was handed to its default program.
    virtual bool Open(const std::string& urlOrPath) = 0;
    // Starts a program detached; true when it started.
    virtual bool Start(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingDir) = 0;
    // Starts a program and waits for it to end; its exit code, or -1 when it did not start.
    virtual int StartAndWait(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workingDir) = 0;
};

ShellService& Shell();
// nullptr restores the real shell.
void SetShellService(ShellService* service);

}  // namespace platform
