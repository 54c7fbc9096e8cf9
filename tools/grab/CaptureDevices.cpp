/*
 * Walks the system's video input category and returns a name and a moniker for each device. A
 * device whose name cannot be read still gets an entry, so list positions follow the system's
 * order. COM must be initialised on the calling thread first.
 */
#include "CaptureDevices.h"

#include "HResultText.h"

HRESULT ListVideoInputDevices(std::vector<CaptureDevice> *pDevices)
{
    pDevices->clear();
    ComPtr<ICreateDevEnum> pDevEnum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void **>(pDevEnum.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumMoniker> pEnum;
    hr = pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, pEnum.GetAddressOf(), 0);
    if (FAILED(hr))
        return hr;
    // An empty category is reported as S_FALSE with no enumerator, which FAILED does not catch;
    // the loop would then call through a null pointer.
    if (hr == S_FALSE || !pEnum)
        return S_OK; // the category is empty
    ComPtr<IMoniker> pMoniker;
    while (pEnum->Next(1, pMoniker.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        CaptureDevice device;
        device.pMoniker = pMoniker;
        ComPtr<IPropertyBag> pBag;
        if (SUCCEEDED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                              reinterpret_cast<void **>(pBag.GetAddressOf()))))
        {
            VARIANT var;
            VariantInit(&var);
            if (SUCCEEDED(pBag->Read(L"FriendlyName", &var, nullptr)) && var.vt == VT_BSTR)
                device.name = Utf8(var.bstrVal);
            VariantClear(&var);
        }
        if (device.name.empty())
            device.name = "(unnamed device)";
        pDevices->push_back(device);
    }
    return S_OK;
}
