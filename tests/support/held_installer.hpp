#pragma once
// An installer of ours that runs, through run_installer and in the temporary folder as it stands, for as
// long as the test holds it.
#include <filesystem>
#include <thread>

#include "support/temp_dir.hpp"

namespace lumo::test {

class HeldInstaller {
public:
    // Returns once the installer runs (false from runs() when it never came to run).
    HeldInstaller();
    HeldInstaller(const HeldInstaller&) = delete;
    HeldInstaller& operator=(const HeldInstaller&) = delete;
    // Lets it go and waits for its end.
    ~HeldInstaller();

    bool runs() const;
    // Lets it end, and waits until it has.
    void let_go();

private:
    TempDir marks_;
    std::thread runner_;
};

}  // namespace lumo::test
