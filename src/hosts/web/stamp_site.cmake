# Names the page's own files with a query that changes with their content
# (page.css?v=1a2b3c4d5e6f), so that a reload after an update fetches the new build instead of
# the browser's cached copy: in SITE/index.html, audio-worklet.js in SITE/intro.js (its sound
# output loads it from there) and data_files.js in SITE/page.js (which imports it), before
# intro.js and page.js themselves are hashed.  Run after the site's files are
# copied and intro.js linked: cmake -DSITE=dir -P this.  Running it again stamps afresh.
file(SHA256 ${SITE}/audio-worklet.js hash)
string(SUBSTRING ${hash} 0 12 hash)
file(READ ${SITE}/intro.js program)
foreach(quote "'" "\"")
  string(REGEX REPLACE "${quote}audio-worklet\\.js(\\?v=[0-9a-f]+)?${quote}"
    "${quote}audio-worklet.js?v=${hash}${quote}" program "${program}")
endforeach()
file(WRITE ${SITE}/intro.js "${program}")

file(SHA256 ${SITE}/data_files.js hash)
string(SUBSTRING ${hash} 0 12 hash)
file(READ ${SITE}/page.js script)
string(REGEX REPLACE "'\\./data_files\\.js(\\?v=[0-9a-f]+)?'" "'./data_files.js?v=${hash}'" script
  "${script}")
file(WRITE ${SITE}/page.js "${script}")

file(READ ${SITE}/index.html page)
foreach(name page.css page.js intro.js intro.wasm)
  file(SHA256 ${SITE}/${name} hash)
  string(SUBSTRING ${hash} 0 12 hash)
  string(REPLACE "\"${name}\"" "\"${name}?v=${hash}\"" page "${page}")
endforeach()
file(WRITE ${SITE}/index.html "${page}")
