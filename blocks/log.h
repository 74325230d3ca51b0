// The one place that forms a diagnostic line: the function's full signature, the source line,
// then the caller's text (streamed after the macro, leading blank included as given), e.g.
//     LOG_WARNING << " Incorrect input parameters";
//     LOG_WARNING << ippGetStatusString(status);
#pragma once

#include <QDebug>

#define LOG_WARNING (qWarning() << Q_FUNC_INFO << __LINE__)
#define LOG_DEBUG (qDebug() << Q_FUNC_INFO << __LINE__)
