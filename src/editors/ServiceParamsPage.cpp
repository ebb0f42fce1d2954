/*
 * Fills the Initialization page's parameters box from the definitions of a record's program.
 */
#include "editors/ServiceParamsPage.h"

#include "editors/ParamsBox.h"
#include "editors/ServiceProgram.h"

namespace kv {

void ShowServiceParams(TKSTScrollBox& box, TKstAdsTable& params, const std::string& program) {
    // The box is emptied first, so a program without definitions leaves no fields from the last
    // record.
    box.ClearParamFields();
    auto lines = ParamDefinitionsOf(params, program);
    if (!lines) return;
    box.SetList(std::move(*lines));
    box.LoadParamFields();
}

}  // namespace kv
