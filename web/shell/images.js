// The page's two images, emitted by the build under hashed names.
import logoFullUrl from '../assets/logo-full.png';
import markUrl from '../assets/mark.png';

export { logoFullUrl, markUrl };
