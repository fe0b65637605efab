// Interface files as the toolbox offers them: open one from the bundle, create its menu bar
// and windows, close it.
//
// Statuses: kIBCarbonRuntimeCantFindNibFile when <bundle>/<name>.interface cannot be read;
// coreFoundationUnknownErr when it can be read but not parsed (the problem, with file and
// line, goes to standard error); kIBCarbonRuntimeCantFindObject for a name the file does not
// define and kIBCarbonRuntimeObjectNotOfRequestedType for one of the other kind; paramErr for
// a missing argument or an interface-file reference that is not open.
#include <set>
#include <stdexcept>
#include <variant>

#include "Carbon.h"
#include "bundle.h"
#include "corefoundation/cf_string.h"
#include "corefoundation/text_file.h"
#include "front_end.h"
#include "toolbox/nib_file.h"

struct OpaqueIBNibRef {
    plat::nib::InterfaceFile file;
};

namespace plat::nib {
namespace {

std::set<OpaqueIBNibRef*>& openFiles() {
    static auto* files = new std::set<OpaqueIBNibRef*>;
    return *files;
}

bool isOpen(IBNibRef nib) {
    return nib != nullptr && openFiles().count(nib) != 0;
}

// The object name as UTF-8, or nothing for a null or foreign reference.
std::optional<std::string> objectName(CFStringRef name) {
    auto text = stringText(name);
    if (!text)
        return std::nullopt;
    return std::string(*text);
}

template <class Description>
const Description* findDescription(const std::vector<Description>& descriptions,
                                   const std::string& name) {
    for (const Description& description : descriptions)
        if (description.name == name)
            return &description;
    return nullptr;
}

}  // namespace
}  // namespace plat::nib

// Opens and parses <bundle>/<name>.interface.
OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef* outNibRef) {
    if (outNibRef == nullptr)
        return paramErr;
    *outNibRef = nullptr;
    auto name = plat::nib::objectName(inNibName);
    if (!name)
        return paramErr;
    std::string path = plat::bundleDirectory() + "/" + *name + ".interface";
    std::string text;
    try {
        if (name->empty() || name->find('/') != std::string::npos)
            throw std::runtime_error("not a name");
        text = plat::readTextFile(path);
    } catch (const std::runtime_error& e) {
        plat::reportFileProblem(path, 0,
                                std::string("cannot read the interface file (") + e.what() + ")");
        return kIBCarbonRuntimeCantFindNibFile;
    }
    plat::nib::InterfaceFile parsed;
    try {
        parsed = plat::nib::parseInterfaceFile(text);
    } catch (const plat::FileProblem& problem) {
        plat::reportFileProblem(path, problem.line, problem.problem);
        return coreFoundationUnknownErr;
    }
    auto* nib = new OpaqueIBNibRef{std::move(parsed)};
    plat::nib::openFiles().insert(nib);
    *outNibRef = nib;
    return noErr;
}

// Makes the named menu bar of the file the application's menu bar.
OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName) {
    auto name = plat::nib::objectName(inName);
    if (!plat::nib::isOpen(inNibRef) || !name)
        return paramErr;
    const auto& file = inNibRef->file;
    const plat::nib::MenuBarDescription* description =
        plat::nib::findDescription(file.menuBars, *name);
    if (!description)
        return plat::nib::findDescription(file.windows, *name)
                   ? kIBCarbonRuntimeObjectNotOfRequestedType
                   : kIBCarbonRuntimeCantFindObject;
    plat::ui().menuBar = plat::nib::buildMenuBar(*description);
    plat::frontEnd().menuBarSet(*plat::ui().menuBar);
    return noErr;
}

// Creates the named window of the file, hidden; it lives until the process ends.
OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow) {
    if (outWindow == nullptr)
        return paramErr;
    *outWindow = nullptr;
    auto name = plat::nib::objectName(inName);
    if (!plat::nib::isOpen(inNibRef) || !name)
        return paramErr;
    const auto& file = inNibRef->file;
    const plat::nib::WindowDescription* description =
        plat::nib::findDescription(file.windows, *name);
    if (!description)
        return plat::nib::findDescription(file.menuBars, *name)
                   ? kIBCarbonRuntimeObjectNotOfRequestedType
                   : kIBCarbonRuntimeCantFindObject;
    plat::ui().windows.push_back(plat::nib::buildWindow(*description));
    *outWindow = plat::toRef(plat::ui().windows.back().get());
    return noErr;
}

// Frees the parsed file; what was created from it stays.
void DisposeNibReference(IBNibRef inNibRef) {
    if (!plat::nib::isOpen(inNibRef))
        return;
    plat::nib::openFiles().erase(inNibRef);
    delete inNibRef;
}
