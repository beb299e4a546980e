#include "app/EventFailures.h"

#include <cxxabi.h>

#include <QString>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "app/ErrorDisplay.h"
#include "app/TerminationWatch.h"
#include "db/Termination.h"
#include "vendor_code/ErrorBoxText.h"
#include "vendor_code/VendorCodeForm.h"

namespace app {

namespace {

std::uint64_t failures = 0;

}  // namespace

void handleEventFailure(std::exception_ptr failure) {
    ++failures;
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    try {
        std::rethrow_exception(failure);
    } catch (const vendor_code::ESilentAbort&) {
        // Ends the handler and says nothing.
    } catch (const vendor_code::UpdateCutShort& e) {
        // The window is going away with the update half done: the error
        // box (which the end keeps from showing) and where the update
        // stopped go to standard error instead.
        noteUpdateCutShort();
        if (!e.failure().empty())
            showErrorBox(QString::fromStdString(vendor_code::errorBoxText(e.failure())));
        tellOnTheWayOut(QString::fromStdString(e.whereStopped()));
    } catch (const db::TerminationRequested&) {
        // The tool is on its way out; nothing went wrong.
    } catch (const std::exception& e) {
        showErrorBox(QString::fromStdString(vendor_code::errorBoxText(e.what())));
    } catch (...) {
        showErrorBox(QString::fromStdString(
            vendor_code::errorBoxText("Exception " + currentExceptionKind())));
    }
}

std::uint64_t eventFailureCount() { return failures; }

std::string currentExceptionKind() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(type->name());
}

}  // namespace app
