#pragma once
// IRestrictedErrorInfo, which mingw-w64 does not declare: the error information that carries the
// HRESULT it describes.
#include <oaidl.h>
#include <windows.h>

namespace tessavo::host::win {

inline constexpr IID kIidRestrictedErrorInfo = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

struct IRestrictedErrorInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                    BSTR* restricted_description, BSTR* capability_sid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

}  // namespace tessavo::host::win
