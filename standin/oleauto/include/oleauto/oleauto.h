// The COM/OLE automation stand-in: Windows-named types, HRESULTs, interfaces, BSTR, VARIANT,
// SAFEARRAY, error information, ComPtr and ComObject. Include this one header.
#pragma once

#include "oleauto/automation_types.h"
#include "oleauto/bstr.h"
#include "oleauto/com.h"
#include "oleauto/com_object.h"
#include "oleauto/com_ptr.h"
#include "oleauto/error_info.h"
#include "oleauto/guid.h"
#include "oleauto/hresult.h"
#include "oleauto/interfaces.h"
#include "oleauto/safearray.h"
#include "oleauto/variant.h"
#include "oleauto/wintypes.h"
