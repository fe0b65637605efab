// The Notification Manager: posting and withdrawing notification requests.
#include <algorithm>
#include <vector>

#include "Carbon.h"
#include "front_end.h"
#include "toolbox/utf8_text.h"

namespace plat {

namespace {

// NMInstall's and NMRemove's status for a request that is not of the notification type, is
// already posted (NMInstall) or is not posted (NMRemove).
constexpr OSErr kNotificationRequestErr = -299;

std::vector<const NMRec*>& postedRequests() {
    static std::vector<const NMRec*> posted;
    return posted;
}

bool isPosted(const NMRec* request) {
    const auto& posted = postedRequests();
    return std::find(posted.begin(), posted.end(), request) != posted.end();
}

}  // namespace

}  // namespace plat

// Posts a request: the user is told, with its text when it has one, until it is removed.
OSErr NMInstall(NMRec* nmReqPtr) {
    if (!nmReqPtr)
        return paramErr;
    if (nmReqPtr->qType != nmType || plat::isPosted(nmReqPtr))
        return plat::kNotificationRequestErr;
    plat::postedRequests().push_back(nmReqPtr);
    plat::frontEnd().notificationPosted(plat::pascalStringToUtf8(nmReqPtr->nmStr));
    return noErr;
}

// Withdraws a posted request; one that is not posted is an error and changes nothing.
OSErr NMRemove(NMRec* nmReqPtr) {
    if (!nmReqPtr)
        return paramErr;
    auto& posted = plat::postedRequests();
    auto found = std::find(posted.begin(), posted.end(), nmReqPtr);
    if (found == posted.end())
        return plat::kNotificationRequestErr;
    posted.erase(found);
    plat::frontEnd().notificationRemoved();
    return noErr;
}
