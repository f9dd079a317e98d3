#pragma once
// The documents the renderer's tests draw: the layout "Test500" (portrait,
// head of page 1 1000, head from page 2 500, column headings 100, rows 50,
// footer 200, sum heights 100, the carry-over in the head from page 2 and in
// the footer, "DejaVu Sans") and invoices of "MA" rows, row r with total
// r,00, tax code 1 (the last row code 2).

#include <string>
#include <vector>

#include "app/print/document_renderer.h"
#include "platform/ui/message_service.h"

namespace printtest {

print::TDokumentFormular Test500();

// A text field of the area at x, y (width w, 0.1 mm) in "DejaVu Sans".
print::TFormularObjekt Feld(std::string_view bereich, int32_t x, int32_t y, int32_t w, const char* text,
                            int32_t align = print::taLinks, int32_t size = 9);

// count rows of kind "MA"; the sums of the header follow them.
std::vector<print::TPositionsZeile> Artikelzeilen(int count);

// Invoice 1042 of 13.12.2026 over the rows (kept by the caller), its sums
// from the rows' totals and tax codes.
print::TDokumentEingaben Rechnung(const print::TDokumentFormular& formular,
                                  const std::vector<print::TPositionsZeile>& zeilen);

// A rich text of count lines "Zeile n" (plain text, read as such).
print::AnsiString TextZeilen(int count);

// The texts recorded on a page (0-based), in drawing order.
std::vector<std::string> Texte(const report::PageSet& pages, int page);

// Takes every message shown, answers OK, keeps them (installed while it lives).
struct AlleMeldungen : ui::IMessageService {
    AlleMeldungen() { ui::SetMessageService(this); }
    ~AlleMeldungen() override { ui::SetMessageService(nullptr); }
    AlleMeldungen(const AlleMeldungen&) = delete;
    AlleMeldungen& operator=(const AlleMeldungen&) = delete;
    int Show(const ui::TMessage& message) override {
        shown.push_back(message);
        return ui::mrOk;
    }
    std::vector<ui::TMessage> shown;
};

// A bitmap header claiming 60000 x 60000 pixels, without its pixels.
std::string RiesenBmp();

}  // namespace printtest
