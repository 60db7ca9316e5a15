/* Umbrella header of the lum_inet internet client library. */
#ifndef LUM_INET_H
#define LUM_INET_H

#include "lum_base.h"
#include "lum_cookie.h"
#include "lum_date.h"
#include "lum_dns.h"
#include "lum_ftp.h"
#include "lum_http.h"
#include "lum_http_status.h"
#include "lum_mime.h"
#include "lum_session.h"
#include "lum_tls.h"

#endif
