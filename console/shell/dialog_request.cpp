/*
 * Packs the arguments of a simple dialog request into one bag, a numbered key for each.
 */
#include "console/shell/dialog_request.h"

#include "console/gui/base/handle_ids.h"
#include "console/shell/bus_codes.h"

namespace pls {

CParamBag DialogRequest(int type, int dialog_id, HWND owner, const std::wstring& text, const std::wstring& second_text,
                        const CParamBag& attached, int number, const std::wstring& extra) {
  CParamBag request(MM_SHOW_SIMPLE_DIALOG);
  request.Set(CParamValue(1, static_cast<int32_t>(type)));
  request.Set(CParamValue(2, static_cast<int32_t>(dialog_id)));
  request.Set(CParamValue(3, static_cast<int32_t>(gui::id_from_handle(owner))));
  // The second text takes key 4 and the main text key 5, the reverse of the parameter order.
  request.Set(CParamValue(4, second_text));
  request.Set(CParamValue(5, text));
  request.Set(CParamValue(17, static_cast<int32_t>(number)));
  request.Set(CParamValue(18, extra));
  // Even an empty attached bag serializes to its four-byte code, so key 254 never holds empty
  // bytes.
  request.Set(CParamValue(254, attached.Serialize()));
  return request;
}

}  // namespace pls
