#pragma once
// What windows may ask of the running application object without knowing the shell that made it.
namespace quenmar {

class ApplicationRole {
public:
    virtual ~ApplicationRole() = default;
    // This process runs a generated single-site app (its windows keep no pinned-site tabs).
    virtual bool isGeneratedApp() const = 0;

    // The role of the process's default application; nullptr when there is none or it has no role.
    static const ApplicationRole* ofDefaultApplication();
};

}  // namespace quenmar
