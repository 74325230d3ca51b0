// The one place that forms a diagnostic line: the function's full signature, the source line,
// then the caller's text (streamed after the macro, leading blank included as given), e.g.
//     LOG_WARNING << " Incorrect input parameters";
//     if (LOG_IPP_FAILURE(status, ""))
//         return false;
// Bodies shared by two classes take the signature from the class that calls them (_IN forms).
#pragma once

#include "platform/ipp.h"

#include <QDebug>

#define LOG_WARNING_IN(where) (qWarning() << (where) << __LINE__)
#define LOG_WARNING LOG_WARNING_IN(Q_FUNC_INFO)
#define LOG_DEBUG (qDebug() << Q_FUNC_INFO << __LINE__)

// Appends text (when not empty) and the status text to a diagnostic line; true.
inline bool logIppFailure(QDebug line, IppStatus status, const char* text)
{
    if (*text)
        line << text;
    line << ippGetStatusString(status);
    return true;
}

// True, after one diagnostic line (text, then ippGetStatusString(status)), when a platform
// call did not return ippStsNoErr.
#define LOG_IPP_FAILURE_IN(where, status, text)                                                  \
    ((status) != ippStsNoErr && logIppFailure(LOG_WARNING_IN(where), (status), (text)))
#define LOG_IPP_FAILURE(status, text) LOG_IPP_FAILURE_IN(Q_FUNC_INFO, status, text)
