#include "editors/ConfigTableOpen.h"

#include "data/Installation.h"
#include "data/TableClasses.h"

namespace kv {

void OpenConfigTable(TSchemaTable& config) {
    config.Open(Installation().serverType, Installation().sharedFolder);
    if (Installation().sourceMode != '2') return;
    config.SetVerify(true);
    config.OpenTable();  // again, now verifying the structure
}

}  // namespace kv
