// RecordingMapper.h - test doubles of the filter database's two mappers (plain COM): each call
// is written to a shared log as one line, and the answers are scripted.
#ifndef QRX_TESTS_RECORDINGMAPPER_H
#define QRX_TESTS_RECORDINGMAPPER_H

#include <windows.h>
#include <strmif.h>

#include <string>
#include <vector>

struct MapperScript
{
    HRESULT hrCreateMapper2 = S_OK;  // creating CLSID_FilterMapper2
    HRESULT hrCreateMapper = S_OK;   // creating CLSID_FilterMapper
    HRESULT hrUnregisterFilter = HRESULT(0x80070002); // no entry yet
    HRESULT hrRegisterFilter = S_OK;
    HRESULT hrRegisterPin = S_OK;
    HRESULT hrRegisterPinType = S_OK;

    std::vector<std::string> calls;
    LONG cLiveMappers = 0;
    // The apartment of the thread when the mapper was asked for: CoInitializeEx's answer there.
    HRESULT hrApartmentAtCreation = E_FAIL;
};

// The script every double and the creator read; reset it per test.
MapperScript &Script();

// The creator handed to the module's registration in place of CoCreateInstance.
HRESULT CreateRecordingMapper(REFCLSID rclsid, REFIID riid, void **ppv);

std::string GuidText(const GUID &guid);
std::string Narrow(const WCHAR *pwsz);

#endif // QRX_TESTS_RECORDINGMAPPER_H
