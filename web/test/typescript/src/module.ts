// A page's module: the declarations come with the import.
import Corvelle from 'corvelle-web/module';

const channels: number = Corvelle.raise('OnNotifyClosecaption', 'caption', '');
const first: string | undefined = Corvelle.journal().map((record) => record.kind)[0];
console.log(channels, first, Corvelle.scenarioErrors.length);
export {};
