/*
 * Connects the card transactions to the card type dialog. ChooseCardAndRead builds the dialog's
 * logic from card_type_services and has the call's dialog host run it. It then hands the chosen
 * card type, reader number and data to ReadCard. The services are lambdas over the scanner, the
 * e-voucher query, the PIN change and the message box, and several capture `context` by reference,
 * so they are usable only while the call's context lives. ScanQrCode opens the scanner afresh on
 * each call.
 */
#include "cards/card_dialog.h"

#include "cards/drivers.h"
#include "cards/evoucher.h"
#include "cards/readers.h"
#include "cards/ss_card.h"
#include "common/text.h"
#include "dialogs/dialog_host.h"

namespace vorla::cards {
namespace {

// Size of the space-filled buffer handed to the scanner function; the padding the driver leaves is
// trimmed off the result.
constexpr std::size_t kScanArea = 512;

}  // namespace

bool scanner_present() { return open_scanner() != nullptr; }

std::string ScanQrCode() {
    const auto scanner = open_scanner();
    if (!scanner) return {};
    const auto scan = reinterpret_cast<iScan2DBarcodeExt_fn>(scanner->symbol("iScan2DBarcodeExt"));
    if (!scan) return {};
    DriverArea area(kScanArea, ' ');
    // The result is read from the area afterwards; an area left all spaces trims to "", the same
    // as a missing component.
    scan(15, area.data());
    return std::string(trim(area.text()));
}

ui::CardTypeServices card_type_services(const CallContext& context) {
    ui::CardTypeServices s;
    s.scanner_present = [] { return scanner_present(); };
    s.scan_qr_code = [] { return ScanQrCode(); };
    s.query_evoucher = [&context] { return QueryEVoucher(context); };
    s.change_pin = [&context] {
        const PinResult r = ChangePin(context.config);
        return std::pair<int, std::string>{r.status, r.text};
    };
    // The message service captures the host by pointer, so it reaches the call's own dialog host,
    // not a copy.
    ui::DialogHost* dialogs = &context.dialogs;
    s.message = [dialogs](std::string_view text, std::string_view caption) { dialogs->message(text, caption); };
    return s;
}

void ChooseCardAndRead(const CallContext& context, std::string_view /*hid*/, bool pinRequired, TCardOut& record) {
    std::optional<ui::CardChoice> choice;
    {
        // The logic lives only in this block; the choice is copied out before it is destroyed.
        ui::CardTypeLogic logic(card_type_services(context), context.config.bussid);
        std::string failure;
        if (!context.dialogs.card_type(logic, failure)) {
            record.ResultCode = -1;
            record.ErrorText = failure;
            return;
        }
        choice = logic.choice();
    }
    // The dialog ran without failure but left no choice: this is the cashier's Cancel.
    if (!choice) {
        record.ResultCode = -1;
        record.ErrorText = gbk("用户放弃");
        return;
    }
    // CardType is set before ReadCard runs; card_transaction tests it afterwards for the e-card
    // case.
    record.CardType = choice->cardType;
    ReadCard(context.config, choice->readerNumber, choice->data, pinRequired, record);
}

}  // namespace vorla::cards
