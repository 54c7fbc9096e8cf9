// TypeDescription.h - the one-line text that --list-formats prints for a media type.
#ifndef QRX_TOOLS_TYPEDESCRIPTION_H
#define QRX_TOOLS_TYPEDESCRIPTION_H

#include "HostFramework.h"

#include <string>

// The filter's own description of the type (the text its property page lists).
std::string DescribeSourceType(const AM_MEDIA_TYPE &mt);

#endif // QRX_TOOLS_TYPEDESCRIPTION_H
