#include "app/shell/masterdata_seam.h"

namespace shell {

TEditorDienste& EditorDienste() {
    static TEditorDienste dienste;
    return dienste;
}

}  // namespace shell
