#pragma once
// Replaces installed files so that an upgrade is never left half done: each new file is
// written beside the installed one and renamed over it (keeping its permission bits),
// the replaced original is kept until the whole upgrade has succeeded, and a failure
// puts every replaced file back.
#include <string>
#include <vector>

namespace upgrader {

class Installation {
public:
    explicit Installation(std::string installDir);
    ~Installation();  // rolls back unless committed or rolled back
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Replaces <installDir>/<name> with the file at stagedPath. Raises a VbError naming
    // the file when it cannot; what was replaced before stays replaced until RollBack.
    void Replace(const std::string& name, const std::string& stagedPath);
    // Puts back every file replaced so far and removes the ones that were new. Returns
    // what could not be put back, one "name (reason)" each; such a file's previous
    // version stays beside it under OldName().
    std::vector<std::string> RollBack();
    // Keeps the new files and drops the kept originals.
    void Commit() noexcept;

    // Names of the helper files kept beside an installed file while it is replaced.
    static std::string NewName(const std::string& name) { return "." + name + ".upgrade-new"; }
    static std::string OldName(const std::string& name) { return "." + name + ".upgrade-old"; }

private:
    struct Done {
        std::string target;
        std::string old;  // empty when the file did not exist before
    };
    std::string dir_;
    std::vector<Done> done_;
    bool finished_ = false;
};

}  // namespace upgrader
