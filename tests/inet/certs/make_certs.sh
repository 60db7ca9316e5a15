#!/bin/sh
# Makes the throw-away test CA and the leaf certificates the TLS tests use.
# The outputs are kept in this folder as test data; run again only to
# replace them all (every run makes new keys). Needs the openssl command.
set -eu
cd "$(dirname "$0")"
DAYS=36500
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

newkey() {
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null
}

# Test CA.
newkey ca.key
openssl req -x509 -new -key ca.key -sha256 -days $DAYS -subj "/CN=Corvana Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem

# leaf NAME SUBJECT [SAN]: NAME.key and NAME.pem signed by the test CA.
leaf() {
    name=$1 subject=$2 san=${3:-}
    newkey "$name.key"
    {
        echo "basicConstraints=CA:FALSE"
        echo "keyUsage=critical,digitalSignature"
        echo "extendedKeyUsage=serverAuth,clientAuth"
        if [ -n "$san" ]; then echo "subjectAltName=$san"; fi
    } >"$WORK/$name.ext"
    openssl req -new -key "$name.key" -subj "$subject" -out "$WORK/$name.csr"
    openssl x509 -req -in "$WORK/$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
        -days $DAYS -sha256 -extfile "$WORK/$name.ext" -out "$name.pem" 2>/dev/null
}

# DNS name only; the common name differs so that a test can show it is ignored.
leaf localhost "/CN=cn.corvana.test" "DNS:localhost"
# Wildcard for one label under corvana.test.
leaf wildcard "/CN=wildcard.corvana.test" "DNS:*.corvana.test"
# IP-address entry only; the common name is the fallback for host names.
leaf ipaddr "/CN=localhost" "IP:127.0.0.1"
# No alternative names at all: only the common name.
leaf cnonly "/CN=localhost"
# Name patterns no browser accepts: partial-label wildcards, a wildcard
# over an IDN A-label, a wildcard above a single-label suffix, a bare "*".
leaf badwild "/CN=badwild.corvana.test" \
    "DNS:b*z.corvana.test,DNS:h.*.corvana.test,DNS:**llo,DNS:xn--*.corvana.test,DNS:*.ello,DNS:*"
# A full-label wildcard over IDN A-labels, which is allowed.
leaf idnwild "/CN=idnwild.corvana.test" "DNS:*.xn--caf-dma.test"
# An IP address written as DNS names and as a wildcard common name.
leaf ipdns "/CN=*.0.0.1" "DNS:127.0.0.1,DNS:*.0.0.1"
# An IP wildcard in the common name, without alternative names.
leaf ipcn "/CN=*.0.0.1"

# Expired (valid during 2000 only), otherwise like "localhost".
newkey expired.key
openssl req -new -key expired.key -subj "/CN=localhost" -out "$WORK/expired.csr"
mkdir -p "$WORK/ca"
: >"$WORK/ca/index.txt"
cat >"$WORK/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
dir = $WORK/ca
database = \$dir/index.txt
new_certs_dir = \$dir
serial = \$dir/serial
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
subjectAltName = DNS:localhost
CNF
echo 01 >"$WORK/ca/serial"
openssl ca -batch -config "$WORK/ca.cnf" -cert ca.pem -keyfile ca.key -extensions leaf \
    -startdate 20000101000000Z -enddate 20010101000000Z -notext \
    -in "$WORK/expired.csr" -out expired.pem 2>/dev/null

# Client certificate and key in one PEM file (key file defaults to it), and
# the same key encrypted with the pass phrase "secret".
leaf client "/CN=client.corvana.test"
cat client.pem client.key >client_bundle.pem
openssl pkey -in client.key -aes-128-cbc -passout pass:secret -out client_key_secret.pem
# The CA key is not needed by the tests: drop it so nothing can sign more.
rm -f client.key ca.srl ca.key
chmod 644 ./*.pem ./*.key
