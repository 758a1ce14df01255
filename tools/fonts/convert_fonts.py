# Converts the npm font packages to the TTF files committed in assets/fonts/.
# Run from a folder where `npm install @ibm/plex-sans @fontsource/newsreader` was done.
from fontTools.ttLib import TTFont
from fontTools.merge import Merger
import sys, os
base='node_modules/@ibm/plex-sans/fonts/complete/woff2/'
for w in ['Regular','Italic','Medium','SemiBold','Bold']:
    f=TTFont(base+f'IBMPlexSans-{w}.woff2'); f.flavor=None; f.save(f'out/IBMPlexSans-{w}.ttf')
nb='node_modules/@fontsource/newsreader/files/'
for wt,name in [(400,'Regular'),(500,'Medium'),(600,'SemiBold'),(700,'Bold')]:
    parts=[]
    for sub in ['latin','latin-ext']:
        f=TTFont(nb+f'newsreader-{sub}-{wt}-normal.woff2'); f.flavor=None
        p=f'out/tmp-{sub}-{wt}.ttf'; f.save(p); parts.append(p)
    m=Merger().merge(parts)
    m.save(f'out/Newsreader-{name}.ttf')
    for p in parts: os.remove(p)
